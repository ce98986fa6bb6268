#include "OrviaFiles/InstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "OrviaFiles/FileDescriptor.hpp"

namespace orvia {

namespace {

/// Locks `fd` without waiting: false when another open file holds a lock
/// that conflicts; throws for any other failure.
bool lockNow(int fd, int operation, const std::filesystem::path& file) {
    while (::flock(fd, operation | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EWOULDBLOCK) return false;
        throw std::system_error(error, std::generic_category(), "cannot lock " + file.string());
    }
    return true;
}

} // namespace

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& file, const FileJudge& judge) {
    // Close-on-exec: a child the service starts must not keep the lock alive.
    FileDescriptor fd = openJudged(file, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600, judge);
    if (fd.get() < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
    if (!lockNow(fd.get(), LOCK_EX, file)) return nullptr;
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd.release()));
}

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& file, std::chrono::milliseconds limit,
                                                    const std::function<bool()>& giveUp, const FileJudge& judge) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (auto lock = acquire(file, judge)) return lock;
        if (giveUp() || std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool InstanceLock::isHeld(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool held = false;
    try {
        held = !lockNow(fd, LOCK_SH, file);
    } catch (const std::system_error&) {
        // Nothing this process can see holds it.
    }
    // Closing gives the shared lock back.
    ::close(fd);
    return held;
}

InstanceLock::~InstanceLock() { ::close(fd_); }

} // namespace orvia
