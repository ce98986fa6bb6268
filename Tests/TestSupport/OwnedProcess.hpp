#pragma once

#include "TestSupport/ExecArguments.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace orvia::testing {

/// A program a test starts and owns: it is killed should the starting thread
/// end first (a crashed test leaves nothing behind), and stopped and reaped
/// on destruction. Its standard output goes to `output` (or /dev/null), its
/// standard error to the file `log`; it inherits no other descriptor.
class OwnedProcess {
public:
    OwnedProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                 const std::filesystem::path& log, int output = -1) {
        const ExecArguments exec(arguments, environment);
        int error = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls from here to exec.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(null, 0);
            ::dup2(output >= 0 ? output : null, 1);
            ::dup2(error >= 0 ? error : null, 2);
            ::syscall(SYS_close_range, 3U, ~0U, 0U);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::signal(signal, SIG_DFL);
            ::execve(exec.program(), exec.argv(), exec.envp());
            ::_exit(127);
        }
        if (error >= 0) ::close(error);
        if (null >= 0) ::close(null);
    }

    OwnedProcess(const OwnedProcess&) = delete;
    OwnedProcess& operator=(const OwnedProcess&) = delete;
    ~OwnedProcess() { stop(); }

    pid_t pid() const { return pid_; }

    /// Whether it still runs (reaping it when it has ended).
    bool running() {
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }

    /// SIGTERM, then SIGKILL after two seconds; reaps it.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

} // namespace orvia::testing
