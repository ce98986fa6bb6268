/*
 * Takes an exclusive flock on the instance file without waiting and keeps its descriptor open
 * until destruction, which releases the lock.
 */
#include "OrviaDaemon/InstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvia {

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& file) {
    // Close-on-exec: a child the service starts must not keep the lock alive.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
    // A signal interrupting flock is retried; on any other failure the descriptor is closed before
    // returning null or throwing.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        if (error == EINTR) continue;
        ::close(fd);
        if (error == EWOULDBLOCK) return nullptr;
        throw std::system_error(error, std::generic_category(), "cannot lock " + file.string());
    }
    // The descriptor passes to the lock object.
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() { ::close(fd_); }

} // namespace orvia
