#include "OrviaPlatform/Linux/ProcessHandle.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace orvia {

std::optional<ProcessHandle> ProcessHandle::open(pid_t pid) {
    FileDescriptor fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (fd.get() >= 0) return ProcessHandle(pid, std::move(fd));
    if (errno == ESRCH) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "cannot hold process " + std::to_string(pid));
}

bool ProcessHandle::signal(int signal) const {
    return ::syscall(SYS_pidfd_send_signal, fd_.get(), signal, nullptr, 0) == 0;
}

bool ProcessHandle::waitForEnd(std::chrono::milliseconds limit) const {
    // The pidfd reads as ready once the process has ended.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{fd_.get(), POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

} // namespace orvia
