#include "OrviaPlatform/Linux/DetachedProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "OrviaFiles/FileDescriptor.hpp"

extern char** environ;

namespace orvia::DetachedProcess {

namespace {

// Between fork and exec only async-signal-safe calls: this process may have
// other threads, one of which may hold a lock.
[[noreturn]] void becomeProgram(const char* executable, char* const* argv, int errorPipe) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);

    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) close(null);
    }
    // Everything else closes on exec, the error pipe included.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execve(executable, argv, environ);
    int error = errno;
    [[maybe_unused]] ssize_t written = write(errorPipe, &error, sizeof error);
    _exit(127);
}

} // namespace

void start(const std::string& executable, const std::vector<std::string>& arguments) {
    std::vector<std::string> strings{executable};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& string : strings) argv.push_back(string.data());
    argv.push_back(nullptr);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "cannot start " + executable);
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);

    pid_t intermediate = ::fork();
    if (intermediate < 0) throw std::system_error(errno, std::generic_category(), "cannot start " + executable);
    if (intermediate == 0) {
        setsid();
        pid_t program = fork();
        if (program == 0) becomeProgram(executable.c_str(), argv.data(), writeEnd.get());
        if (program < 0) {
            int error = errno;
            [[maybe_unused]] ssize_t written = write(writeEnd.get(), &error, sizeof error);
        }
        _exit(0);
    }
    writeEnd.reset();
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }

    // The pipe reaches its end when the program's exec closed it; an error
    // number arrives instead when the exec (or the second fork) failed.
    int error = 0;
    ssize_t count;
    do count = ::read(readEnd.get(), &error, sizeof error);
    while (count < 0 && errno == EINTR);
    if (count == static_cast<ssize_t>(sizeof error))
        throw std::system_error(error, std::generic_category(), "cannot start " + executable);
}

} // namespace orvia::DetachedProcess
