#include "OrviaKit/UnixSocketIO.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace orvia::UnixSocketIO {

std::optional<std::string> readLine(int fd, std::size_t maxBytes) {
    std::string line;
    // Not zero-filled: a short reply then touches only the memory it uses.
    auto block = std::make_unique_for_overwrite<char[]>(readBlockBytes);
    for (;;) {
        if (line.size() >= maxBytes) return std::nullopt;
        ssize_t count = resumingCall(fd, SO_RCVTIMEO, [&] { return ::read(fd, block.get(), readBlockBytes); });
        if (count <= 0) {
            if (line.empty()) return std::nullopt;
            return line;
        }
        std::string_view received(block.get(), static_cast<std::size_t>(count));
        auto newline = received.find('\n');
        if (newline != std::string_view::npos) {
            line.append(received.substr(0, newline));
            return line;
        }
        // A long line (a month's report) grows in few steps: each step copies
        // the line into memory whose every page is new.
        if (line.capacity() < line.size() + received.size())
            line.reserve(std::min(maxBytes, 8 * (line.size() + received.size())));
        line.append(received);
    }
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t count =
            resumingCall(fd, SO_SNDTIMEO, [&] { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
        if (count <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

void shutDownAndClose(FileDescriptor& connection) noexcept {
    if (connection.get() < 0) return;
    ::shutdown(connection.get(), SHUT_RDWR);
    connection.reset();
}

void setTimeout(int fd, double seconds) {
    timeval record{};
    record.tv_sec = static_cast<time_t>(seconds);
    record.tv_usec = static_cast<suseconds_t>(static_cast<int32_t>((seconds - std::floor(seconds)) * 1'000'000));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &record, sizeof record);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &record, sizeof record);
}

std::optional<sockaddr_un> socketAddress(const std::string& path) {
    if (path.size() > maxPathBytes) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

} // namespace orvia::UnixSocketIO
