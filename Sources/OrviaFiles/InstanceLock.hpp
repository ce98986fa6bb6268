#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "OrviaFiles/FileJudge.hpp"

namespace orvia {

/// One service per user: an exclusive lock on a file with the service's state
/// (`OrviaPaths::instanceLock`), held for the life of the process. Two
/// services started at the same moment both find no answer on the socket;
/// only one of them gets the lock.
class InstanceLock {
public:
    /// Opens (creating it 0600) and locks `file` without waiting, never
    /// through a link. A `judge` has its say on the open file, a link there
    /// included, before it is locked (`openJudged`), and what it throws
    /// leaves here. Null when another process holds the lock; throws
    /// `std::system_error` when the file cannot be opened or locked for any
    /// other reason.
    static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path& file, const FileJudge& judge = {});

    /// `acquire`, trying again every 50 ms while another process holds the
    /// lock. Null once `giveUp` holds (asked after each attempt that found
    /// the lock held) or `limit` has passed; throws as `acquire` does.
    static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path& file, std::chrono::milliseconds limit,
                                                 const std::function<bool()>& giveUp, const FileJudge& judge = {});

    /// Whether some process holds the lock on `file` now; false when the
    /// file cannot be opened (none there). The look takes a shared lock for a
    /// moment: an `acquire` at that moment finds the lock held.
    static bool isHeld(const std::filesystem::path& file);

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace orvia
