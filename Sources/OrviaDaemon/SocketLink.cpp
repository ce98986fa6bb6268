#include "OrviaDaemon/SocketLink.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "OrviaDaemon/Log.hpp"

namespace orvia::SocketLink {

void point(const std::string& link, const std::string& socket) {
    // Made under a name of our own first, then renamed over the old link or
    // a dead service's socket, so a client never finds nothing in between.
    const std::string temporary = link + "." + std::to_string(::getpid()) + ".tmp";
    ::unlink(temporary.c_str());
    if (::symlink(socket.c_str(), temporary.c_str()) != 0 || ::rename(temporary.c_str(), link.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        Log::info("could not link " + link + " to the socket: " + std::strerror(error));
    }
}

void withdraw(const std::string& link, const std::string& socket) {
    std::error_code error;
    if (std::filesystem::read_symlink(link, error) == socket && !error) ::unlink(link.c_str());
}

} // namespace orvia::SocketLink
