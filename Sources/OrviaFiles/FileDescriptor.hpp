#pragma once

#include <utility>

namespace orvia {

/// Owns one descriptor and closes it when destroyed. -1 means none.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return fd_; }
    /// Hands the descriptor over without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }
    /// Closes the descriptor, if any.
    void reset() noexcept;

private:
    int fd_ = -1;
};

} // namespace orvia
