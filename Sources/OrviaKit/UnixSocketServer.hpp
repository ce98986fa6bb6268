#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "OrviaKit/ConnectionBound.hpp"
#include "OrviaKit/SocketReply.hpp"
#include "OrviaKit/UnixSocketIO.hpp"

namespace orvia {

class SocketServerLoop;

/// What a server lets its peers hold. The defaults are the system's; tests
/// shorten them.
struct SocketServerLimits {
    /// The whole request line must arrive within this time of the connection
    /// being accepted; a peer still sending then is closed unanswered.
    std::chrono::milliseconds requestDeadline{10'000};
    /// A request line still without its newline at this size is given up.
    std::size_t maxLineBytes = UnixSocketIO::maxLineBytes;
    /// All request lines still arriving together hold at most this many
    /// bytes; beyond it the peer holding the most is closed.
    std::size_t maxPendingBytes = 4 * UnixSocketIO::maxLineBytes;
    /// How long a reply may take to reach a slow reader.
    ReplyWriteLimits replyWrite{};
    /// Replies still being written hold at most this many bytes together; a
    /// reply that would pass it is given up. The longest reply a client
    /// reads (64 MiB) fits, or eight 4 MiB statuses with room to spare.
    std::size_t maxPendingReplyBytes = 96u << 20;
    /// Where replies are counted instead, shared with the handler's owner,
    /// which counts there what it builds and shares.
    std::shared_ptr<ReplyMemory> replyMemory{};
    /// The most connections held open at once: request lines arriving,
    /// requests handed to the handler and replies being written. Past it, the
    /// connection whose request has been idle longest is closed to make room;
    /// with none, the new one is closed at once. Each is told `busyReply`
    /// first and counted. Nothing: `ConnectionBound::forThisProcess()` when
    /// the server starts.
    std::shared_ptr<ConnectionBound> connections{};
    /// The reply line (without its newline) a connection closed for the
    /// bound is told; empty: it is closed unanswered.
    std::string busyReply{};
    /// The peers' uids the socket serves; nothing: every uid. A connection
    /// from any other uid is closed as soon as it is accepted, before it
    /// holds a descriptor, a buffer or a slot of anyone's wait.
    std::optional<std::set<uint32_t>> servedUIDs{};
};

/// The local socket server: one request line and one reply line per connection.
/// It knows nothing of the messages: the handler gets the request line
/// (without its newline), the peer's effective uid and the reply, and decides
/// whether and when to answer. Only the uids it serves are let in at all.
///
/// One thread accepts connections, reads every request line still arriving
/// and writes every reply its peer could not take at once, so a slow or
/// silent peer delays no other; a reply holds no thread.
class UnixSocketServer {
public:
    /// Called on the server's thread, which reads every other request: it must
    /// return promptly and hand slow work, with `reply`, to another thread.
    using Handler = std::function<void(std::string line, uint32_t uid, SocketReply reply)>;

    /// Stores the arguments; touches nothing on disk yet. `mode` is given to
    /// the socket file exactly, whatever the umask.
    UnixSocketServer(std::string path, uint16_t mode, Handler handler, SocketServerLimits limits = {});
    UnixSocketServer(const UnixSocketServer&) = delete;
    UnixSocketServer& operator=(const UnixSocketServer&) = delete;
    /// Closes the listening socket, since its thread cannot outlive the
    /// server; the socket file stays, as only `stop()` removes it.
    ~UnixSocketServer();

    /// Replaces any file at `path` with the socket, gives it `mode`, listens
    /// and starts the server's thread. Throws `SocketError`; after a failure
    /// the socket stays open until `stop()`.
    void start();

    /// Shuts the listening socket down, waits for the server's thread, closes
    /// the socket and removes its file. Requests already handed to the handler
    /// are still answered by their own replies, with what their connections
    /// take at once: replies still being written, or longer than that, are
    /// cut short, so stopping never waits for a reader. Connections whose
    /// request line had not arrived yet are closed unanswered.
    void stop();

    const std::string& path() const { return path_; }
    uint16_t mode() const { return mode_; }
    /// The listening descriptor; -1 when not listening.
    int fd() const { return fd_; }

private:
    /// Wakes and joins the server's thread, then closes the listening socket.
    void closeListening();

    std::string path_;
    uint16_t mode_;
    std::shared_ptr<const Handler> handler_;
    SocketServerLimits limits_;
    int fd_ = -1;
    std::unique_ptr<SocketServerLoop> loop_;
    std::thread thread_;
};

} // namespace orvia
