#pragma once

#include <filesystem>
#include <memory>

namespace orvia {

/// One service per user: an exclusive lock on a file with the service's state
/// (`OrviaPaths::instanceLock`), held for the life of the process. Two
/// services started at the same moment both find no answer on the socket;
/// only one of them gets the lock.
class InstanceLock {
public:
    /// Opens (creating it 0600) and locks `file` without waiting. Null when
    /// another process holds the lock; throws `std::system_error` when the
    /// file cannot be opened or locked for any other reason.
    static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path& file);

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace orvia
