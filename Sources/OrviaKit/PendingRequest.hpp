#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "OrviaKit/UnixSocketIO.hpp"

namespace orvia {

/// An accepted connection whose request line is still arriving: its
/// descriptor (non-blocking), its peer's uid, the deadline for the whole line
/// and the bytes received so far.
class PendingRequest {
public:
    using Clock = std::chrono::steady_clock;

    enum class Progress {
        waiting,  ///< no newline yet
        complete, ///< `line()` is the request
        failed,   ///< nothing to hand on: close the connection unanswered
    };

    PendingRequest(UnixSocketIO::FileDescriptor connection, uint32_t uid, Clock::time_point deadline) noexcept
        : connection_(std::move(connection)), uid_(uid), deadline_(deadline), heardAt_(Clock::now()) {}

    /// One read of what has arrived, at most `block.size()` bytes. The line
    /// ends at the first newline (bytes after it are dropped) or, when the peer
    /// closes its side or the read fails, with what was received, if anything.
    /// `maxLineBytes` received without a newline fail the request.
    Progress readSome(std::span<char> block, std::size_t maxLineBytes);

    int fd() const noexcept { return connection_.get(); }
    uint32_t uid() const noexcept { return uid_; }
    Clock::time_point deadline() const noexcept { return deadline_; }
    /// When the peer last sent something, or connected.
    Clock::time_point heardAt() const noexcept { return heardAt_; }
    /// Bytes held for a line not yet complete.
    std::size_t bufferedBytes() const noexcept { return line_.size(); }

    std::string takeLine() noexcept { return std::move(line_); }
    UnixSocketIO::FileDescriptor takeConnection() noexcept { return std::move(connection_); }

private:
    UnixSocketIO::FileDescriptor connection_;
    uint32_t uid_;
    Clock::time_point deadline_;
    Clock::time_point heardAt_;
    std::string line_;
};

} // namespace orvia
