#include "OrviaKit/UnixSocketClient.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "OrviaKit/UnixSocketIO.hpp"

namespace orvia::UnixSocketClient {

namespace {

Unexpected<SocketError::Reason> systemFailure(const char* call, int code) {
    return Unexpected<SocketError::Reason>{SocketError::System{call, code}};
}

} // namespace

Expected<std::string, SocketError::Reason> trySend(std::string_view request, const std::string& path, double timeout) {
    UnixSocketIO::FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0) return systemFailure("socket", errno);
    UnixSocketIO::setTimeout(connection.get(), timeout);

    auto address = UnixSocketIO::socketAddress(path);
    if (!address) return Unexpected<SocketError::Reason>{SocketError::PathTooLong{path}};
    // A local connect waits only while the server's backlog is full, bounded
    // by the send time-out; interrupted, it has not begun and is made again.
    if (resumingCall(connection.get(), SO_SNDTIMEO, [&] {
            return ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
        }) != 0)
        return systemFailure("connect", errno);
    // Whoever made the socket path first serves it: a server of another user
    // would get the request (a permission answer, the bot token in a
    // configuration) and could answer it. The credentials are the listener's,
    // taken when it listened.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return systemFailure("getsockopt", errno);
    if (peer.uid != ::geteuid() && peer.uid != 0) return Unexpected<SocketError::Reason>{SocketError::Foreign{peer.uid}};

    std::string line(request);
    line.push_back('\n');
    errno = 0;
    if (!UnixSocketIO::writeAll(connection.get(), line)) return systemFailure("write", errno);

    auto reply = UnixSocketIO::readLine(connection.get());
    if (!reply) return Unexpected<SocketError::Reason>{SocketError::Closed{}};
    return std::move(*reply);
}

std::string send(std::string_view request, const std::string& path, double timeout) {
    auto reply = trySend(request, path, timeout);
    if (!reply) throw SocketError(std::move(reply.error()));
    return std::move(*reply);
}

} // namespace orvia::UnixSocketClient
