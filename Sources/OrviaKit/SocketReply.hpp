#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "OrviaKit/ReplyHandOff.hpp"
#include "OrviaKit/ReplyLine.hpp"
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
    /// Takes ownership of the connected descriptor. `hangUp`, when the
    /// server watches the connection, learns of a peer that goes away first;
    /// `handOff` takes what the peer could not take at once.
    explicit SocketReply(int connection, std::shared_ptr<SocketHangUp> hangUp = nullptr,
                         std::shared_ptr<ReplyHandOff> handOff = nullptr) noexcept
        : connection_(connection), hangUp_(std::move(hangUp)), handOff_(std::move(handOff)) {}
    SocketReply(SocketReply&&) noexcept = default;
    SocketReply& operator=(SocketReply&& other) noexcept;
    /// Closes a connection never answered.
    ~SocketReply();

    /// Writes `message` and one newline (an empty message sends a bare
    /// newline), then closes the connection. Never waits for the peer: what
    /// it does not take at once is handed to the server's thread, which
    /// writes it as the peer reads, within `ReplyWriteLimits`. Without a
    /// server, or once it stopped, the rest is given up; so is a line that
    /// does not fit the memory of replies. A peer that has gone raises no
    /// signal and no error. Only the first call answers; later ones do nothing.
    void send(std::string_view message) { send(ReplyLine(message)); }
    /// The same for a line that others may send too; what counts it then
    /// counts it for all of them.
    void send(ReplyLine line);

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
    std::shared_ptr<SocketHangUp> hangUp_;
    std::shared_ptr<ReplyHandOff> handOff_;
};

} // namespace orvia
