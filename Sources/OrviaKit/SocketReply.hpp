#pragma once

#include <chrono>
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
    /// How long `send` waits, at most, for a peer that does not read its
    /// reply. A reply line that fits the socket's send buffer (some hundred
    /// kilobytes; every reply of the system does) is written at once.
    static constexpr std::chrono::milliseconds defaultWriteLimit{1000};

    /// Takes ownership of the connected descriptor.
    explicit SocketReply(int connection, std::chrono::milliseconds writeLimit = defaultWriteLimit) noexcept
        : connection_(connection), writeLimit_(writeLimit) {}
    SocketReply(SocketReply&&) noexcept = default;
    SocketReply& operator=(SocketReply&&) noexcept = default;

    /// Writes `message` and one newline (an empty message sends a bare newline),
    /// then closes the connection. A peer that has gone raises no signal and no
    /// error; one that stops reading is given up after the write limit, so the
    /// calling thread is never held long. Only the first call answers; later
    /// ones do nothing.
    void send(std::string_view message);

    /// Whether this reply still holds an unanswered connection.
    bool pending() const noexcept { return connection_.get() >= 0; }

private:
    UnixSocketIO::FileDescriptor connection_;
    std::chrono::milliseconds writeLimit_;
};

} // namespace orvia
