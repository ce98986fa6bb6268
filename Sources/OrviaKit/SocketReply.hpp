#pragma once

#include <string_view>

#include "OrviaKit/UnixSocketIO.hpp"

namespace orvia {

/// The answer to one request received by `UnixSocketServer`. It owns the
/// connection: `send` writes the reply line and closes it; destroying a reply
/// that was never sent closes the connection unanswered, so the client sees
/// "connection closed before a reply". Move it to whichever thread decides the
/// answer; a waiting reply holds no thread.
class SocketReply {
public:
    /// Takes ownership of the connected descriptor.
    explicit SocketReply(int connection) noexcept : connection_(connection) {}
    SocketReply(SocketReply&&) noexcept = default;
    SocketReply& operator=(SocketReply&&) noexcept = default;

    /// Writes `message` and one newline (an empty message sends a bare newline),
    /// then closes the connection. A peer that has gone raises no signal and no
    /// error. Only the first call answers; later ones do nothing.
    void send(std::string_view message);

    /// Whether this reply still holds an unanswered connection.
    bool pending() const noexcept { return connection_.get() >= 0; }

private:
    UnixSocketIO::FileDescriptor connection_;
};

} // namespace orvia
