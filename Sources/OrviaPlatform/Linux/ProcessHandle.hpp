#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

#include "OrviaFiles/FileDescriptor.hpp"

namespace orvia {

/// Another process held by a pidfd: signals sent through it reach that
/// process or none, never one that took its pid after it ended.
class ProcessHandle {
public:
    /// The process `pid` now; nothing when it has ended. Throws
    /// `std::system_error` when the kernel gives no pidfd (before Linux 5.3,
    /// or a denied call): such a process is not signalled at all.
    static std::optional<ProcessHandle> open(pid_t pid);

    pid_t pid() const { return pid_; }

    /// Sends `signal`; false when the process has ended.
    bool signal(int signal) const;
    /// Whether it has ended within `limit` (a zombie has).
    bool waitForEnd(std::chrono::milliseconds limit) const;
    bool hasEnded() const { return waitForEnd(std::chrono::milliseconds(0)); }

private:
    ProcessHandle(pid_t pid, FileDescriptor fd) : pid_(pid), fd_(std::move(fd)) {}

    pid_t pid_;
    FileDescriptor fd_;
};

} // namespace orvia
