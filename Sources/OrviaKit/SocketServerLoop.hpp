#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "OrviaKit/HangUpWatch.hpp"
#include "OrviaKit/OutgoingReplies.hpp"
#include "OrviaKit/PendingRequest.hpp"
#include "OrviaKit/ReplyHandOff.hpp"
#include "OrviaKit/UnixSocketServer.hpp"

namespace orvia {

/// The work of a `UnixSocketServer`'s one thread: it accepts connections,
/// reads all request lines still arriving and writes the replies handed to it
/// with one `poll`, each connection with its own deadline, and hands every
/// complete line to the handler. Only `requestStop()` (with the listening socket shut down to
/// wake it) ends `run()`; accept failures never do.
class SocketServerLoop {
public:
    using Clock = PendingRequest::Clock;

    /// How long accepting rests when the process or system is out of
    /// descriptors or memory, so the thread neither spins nor gives up.
    static constexpr std::chrono::milliseconds acceptPause{100};

    /// Throws `SocketError` when no descriptor is left for its wake-up.
    SocketServerLoop(int listening, std::shared_ptr<const UnixSocketServer::Handler> handler, SocketServerLimits limits);

    /// Runs on the server's thread until `requestStop()`. Connections whose
    /// request line is still arriving then are closed unanswered; replies
    /// still being written, or sent later, are cut short.
    void run();
    /// Safe from any thread; the caller then shuts the listening socket down.
    void requestStop() noexcept { stopping_.store(true); }

private:
    /// The poll time-out in milliseconds: until the nearest deadline or the
    /// end of an accept pause, or for ever (-1).
    int pollTimeout(Clock::time_point now, bool accepting) const;
    /// Closes every pending connection, and gives up every reply, whose
    /// deadline has passed.
    void closeExpired(Clock::time_point now);
    /// Reads from each pending connection that `polled` reports ready, starting
    /// at `polled[first]`, and hands complete lines to the handler.
    void readReady(const std::vector<pollfd>& polled, std::size_t first);
    /// Closes the peers holding the most bytes until all pending lines fit `maxPendingBytes`.
    void enforceMemoryBound();
    /// Accepts what is waiting, pausing on a lack of descriptors or memory.
    void acceptWaiting();
    /// Connections held open: requests arriving, and those handed on until
    /// their reply closes them.
    std::size_t heldConnections() const noexcept { return pending_.size() + waiting_.size(); }
    /// At the bound: closes the connection whose request has been idle
    /// longest; whether there was one.
    bool makeRoom();
    /// Tells `connection` the busy reply, closes it and counts it.
    void turnAway(UnixSocketIO::FileDescriptor connection);
    void answer(PendingRequest request);

    int listening_;
    std::shared_ptr<const UnixSocketServer::Handler> handler_;
    SocketServerLimits limits_;
    std::atomic<bool> stopping_{false};
    Clock::time_point acceptPausedUntil_{};
    std::vector<PendingRequest> pending_;
    /// Requests handed on and not answered yet, for a peer that hangs up.
    HangUpWatch waiting_;
    std::shared_ptr<ReplyHandOff> handOff_;
    OutgoingReplies outgoing_;
    std::vector<char> block_;
};

} // namespace orvia
