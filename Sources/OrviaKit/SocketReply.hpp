#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "OrviaKit/SocketHangUp.hpp"
#include "OrviaKit/UnixSocketIO.hpp"

namespace orvia {

/// The answer to one request received by `UnixSocketServer`. It owns the
/// connection: `send` writes the reply line and closes it; destroying a reply
/// that was never sent closes the connection unanswered, so the client sees
/// "connection closed before a reply". Move it to whichever thread decides the
/// answer; a waiting reply holds no thread.
class SocketReply {
public:
    /// How long `send` waits, at most, for a peer that takes nothing of its
    /// reply. A reply line that fits the socket's send buffer is written at
    /// once; a longer one (a report) goes on while the peer reads it.
    static constexpr std::chrono::milliseconds defaultWriteLimit{1000};

    /// Takes ownership of the connected descriptor. `hangUp`, when the
    /// server watches the connection, learns of a peer that goes away first.
    explicit SocketReply(int connection, std::chrono::milliseconds writeLimit = defaultWriteLimit,
                         std::shared_ptr<SocketHangUp> hangUp = nullptr) noexcept
        : connection_(connection), writeLimit_(writeLimit), hangUp_(std::move(hangUp)) {}
    SocketReply(SocketReply&&) noexcept = default;
    SocketReply& operator=(SocketReply&& other) noexcept;
    /// Closes a connection never answered.
    ~SocketReply();

    /// Writes `message` and one newline (an empty message sends a bare newline),
    /// then closes the connection. A peer that has gone raises no signal and no
    /// error; one that stops reading is given up after the write limit, so the
    /// calling thread is never held long. Only the first call answers; later
    /// ones do nothing.
    void send(std::string_view message);

    /// Whether this reply still holds an unanswered connection.
    bool pending() const noexcept { return connection_.get() >= 0; }

    /// `handler` is called once if the peer closes the connection before the
    /// reply is sent: on the server's thread, or at once when it already
    /// has. A reply the server does not watch never calls it.
    void onHangUp(std::function<void()> handler);

private:
    /// Ends the watch and shuts the connection down, so a peer still waiting
    /// sees its end even though the server's watch holds a duplicate.
    void finish() noexcept;

    UnixSocketIO::FileDescriptor connection_;
    std::chrono::milliseconds writeLimit_;
    std::shared_ptr<SocketHangUp> hangUp_;
};

} // namespace orvia
