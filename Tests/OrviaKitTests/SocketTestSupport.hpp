#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "OrviaKit/UnixSocketIO.hpp"

namespace orvia::testing {

/// A connected socket for sending bytes the client never would.
inline UnixSocketIO::FileDescriptor rawConnection(const std::string& path) {
    UnixSocketIO::FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    auto address = UnixSocketIO::socketAddress(path);
    if (!address || ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        throw std::runtime_error("connect failed");
    return connection;
}

/// When the server closed `fd` (end of stream or reset), waiting at most
/// `limit`; nothing if it is still open then. Bytes the server sent are skipped.
inline std::optional<std::chrono::steady_clock::time_point> closedWithin(int fd, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0) return std::nullopt;
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
        char bytes[4096];
        if (::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT) <= 0) return Clock::now();
    }
}

/// When the server ended `fd` (shut it down or closed it), waiting at most
/// `limit` without reading anything; nothing if it is still open then.
inline std::optional<std::chrono::steady_clock::time_point> hungUpWithin(int fd, std::chrono::milliseconds limit) {
    pollfd watched{fd, 0, 0};
    if (::poll(&watched, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    return std::chrono::steady_clock::now();
}

/// Entries of a folder of /proc, such as "/proc/self/fd" or "/proc/self/task".
inline std::size_t entriesIn(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

} // namespace orvia::testing
