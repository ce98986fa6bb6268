#include "OrviaKit/UnixSocketClient.hpp"

#include <sys/socket.h>

#include <cerrno>

#include "OrviaKit/SocketError.hpp"
#include "OrviaKit/UnixSocketIO.hpp"

namespace orvia::UnixSocketClient {

std::string send(std::string_view request, const std::string& path, double timeout) {
    UnixSocketIO::FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0) throw SocketError::system("socket", errno);
    UnixSocketIO::setTimeout(connection.get(), timeout);

    sockaddr_un address = UnixSocketIO::socketAddress(path);
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw SocketError::system("connect", errno);

    std::string line(request);
    line.push_back('\n');
    errno = 0;
    if (!UnixSocketIO::writeAll(connection.get(), line)) throw SocketError::system("write", errno);

    auto reply = UnixSocketIO::readLine(connection.get());
    if (!reply) throw SocketError::closed();
    return std::move(*reply);
}

} // namespace orvia::UnixSocketClient
