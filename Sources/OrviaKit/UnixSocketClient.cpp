#include "OrviaKit/UnixSocketClient.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "OrviaKit/TrustRule.hpp"
#include "OrviaKit/UnixSocketIO.hpp"

namespace orvia::UnixSocketClient {

namespace {

using Failure = Unexpected<SocketError::Reason>;

Failure systemFailure(const char* call, int code) { return Failure{SocketError::System{call, code}}; }

/// Links followed from the given path to the socket.
constexpr int maxLinks = 8;

/// The folder holding a socket, open and checked, and the socket's name in it.
struct SocketFolder {
    UnixSocketIO::FileDescriptor folder;
    std::string name;
};

/// Opens the folder of the socket at `path` and checks it with the trust
/// rule; a link at `path` leads to its target's folder, checked the same
/// way. A missing folder is no service ("connect" with the error), an
/// untrusted one is `Untrusted`.
Expected<SocketFolder, SocketError::Reason> openSocketFolder(const std::string& path, const TrustRule& rule) {
    std::filesystem::path at = path;
    for (int link = 0; link <= maxLinks; ++link) {
        std::filesystem::path folder = at.parent_path();
        if (folder.empty()) folder = ".";
        UnixSocketIO::FileDescriptor fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0) return systemFailure("connect", errno);
        if (auto why = rule.distrustOpen(fd.get(), folder)) return Failure{SocketError::Untrusted{*why}};
        const std::string name = at.filename().string();
        struct stat info {};
        if (::fstatat(fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode))
            return SocketFolder{std::move(fd), name};
        // The state folder's link to the runtime folder's socket: read
        // through the checked folder, and its target's folder checked in turn.
        char target[4096];
        const ssize_t length = ::readlinkat(fd.get(), name.c_str(), target, sizeof target);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) return systemFailure("connect", ENAMETOOLONG);
        at = folder / std::filesystem::path(std::string(target, static_cast<std::size_t>(length)));
    }
    return systemFailure("connect", ELOOP);
}

/// Connects to `name` in the open `folder`, never waiting on a full backlog
/// longer than `connectBound`: a server that does not take the connection at
/// once counts as none, whoever it is.
int connectIn(int connection, const SocketFolder& place, double timeout) {
    auto address = UnixSocketIO::socketAddress("/proc/self/fd/" + std::to_string(place.folder.get()) + "/" + place.name);
    if (!address) {
        errno = ENAMETOOLONG;
        return -1;
    }
    UnixSocketIO::setTimeout(connection, std::min(timeout, connectBound));
    // Interrupted, it has not begun and is made again.
    const int result = resumingCall(connection, SO_SNDTIMEO, [&] {
        return ::connect(connection, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    });
    const int code = errno;
    UnixSocketIO::setTimeout(connection, timeout);
    errno = code;
    return result;
}

} // namespace

Expected<std::string, SocketError::Reason> trySend(std::string_view request, const std::string& path, double timeout,
                                                   const TrustRule& rule, std::size_t maxReplyBytes) {
    if (!UnixSocketIO::socketAddress(path)) return Failure{SocketError::PathTooLong{path}};
    auto place = openSocketFolder(path, rule);
    if (!place) return Failure{std::move(place.error())};

    UnixSocketIO::FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0) return systemFailure("socket", errno);
    if (connectIn(connection.get(), *place, timeout) != 0) return systemFailure("connect", errno);
    // Whoever made the socket path first serves it: a server of another user
    // would get the request (a permission answer, the bot token in a
    // configuration) and could answer it. The credentials are the listener's,
    // taken when it listened.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return systemFailure("getsockopt", errno);
    if (peer.uid != ::geteuid() && peer.uid != 0) return Failure{SocketError::Foreign{peer.uid}};

    std::string line(request);
    line.push_back('\n');
    errno = 0;
    if (!UnixSocketIO::writeAll(connection.get(), line)) {
        const int code = errno;
        // A server that turned the connection away may have said why first.
        if (code == EPIPE || code == ECONNRESET)
            if (auto told = UnixSocketIO::readLine(connection.get(), maxReplyBytes); told && !told->empty())
                return std::move(*told);
        return systemFailure("write", code);
    }

    auto reply = UnixSocketIO::readLine(connection.get(), maxReplyBytes);
    if (!reply) return Failure{SocketError::Closed{}};
    return std::move(*reply);
}

std::string send(std::string_view request, const std::string& path, double timeout) {
    auto reply = trySend(request, path, timeout);
    if (!reply) throw SocketError(std::move(reply.error()));
    return std::move(*reply);
}

} // namespace orvia::UnixSocketClient
