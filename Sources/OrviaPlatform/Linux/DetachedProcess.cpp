#include "OrviaPlatform/Linux/DetachedProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaPlatform/Linux/ExecVectors.hpp"

namespace orvia::DetachedProcess {

namespace {

/// What the child needs, prepared before the fork: afterwards it may only
/// make async-signal-safe calls.
struct Launch {
    const char* executable;
    char* const* argv;
    char* const* envp;
    const char* workingDirectory; // null: unchanged
    int report;                   // where the exec's error goes
};

void tell(int report, int value) {
    [[maybe_unused]] ssize_t written = write(report, &value, sizeof value);
}

// Between fork and exec only async-signal-safe calls: this process may have
// other threads, one of which may hold a lock.
[[noreturn]] void becomeProgram(const Launch& launch) {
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
    if (launch.workingDirectory && chdir(launch.workingDirectory) != 0) {
        tell(launch.report, errno);
        _exit(127);
    }
    // Everything else closes on exec, the report pipe included.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execve(launch.executable, launch.argv, launch.envp);
    tell(launch.report, errno);
    _exit(127);
}

template <typename T> bool readWhole(int fd, T& value) {
    ssize_t count;
    do count = ::read(fd, &value, sizeof value);
    while (count < 0 && errno == EINTR);
    return count == static_cast<ssize_t>(sizeof value);
}

} // namespace

pid_t start(const std::string& executable, const std::vector<std::string>& arguments, const Options& options) {
    std::vector<std::string> strings{executable};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = ExecVectors::pointers(strings);
    std::vector<std::string> environment = ExecVectors::environmentWith(options.environment);
    std::vector<char*> envp = ExecVectors::pointers(environment);

    // Two pipes, since the two children write at moments of their own: the
    // intermediate tells the program's id (or its fork's error), the program
    // the error of its exec.
    int idEnds[2];
    int errorEnds[2];
    if (::pipe2(idEnds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "cannot start " + executable);
    FileDescriptor idRead(idEnds[0]);
    FileDescriptor idWrite(idEnds[1]);
    if (::pipe2(errorEnds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot start " + executable);
    FileDescriptor errorRead(errorEnds[0]);
    FileDescriptor errorWrite(errorEnds[1]);
    const Launch launch{executable.c_str(), argv.data(), envp.data(),
                        options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(),
                        errorWrite.get()};

    pid_t intermediate = ::fork();
    if (intermediate < 0) throw std::system_error(errno, std::generic_category(), "cannot start " + executable);
    if (intermediate == 0) {
        setsid();
        pid_t program = fork();
        if (program == 0) becomeProgram(launch);
        tell(idWrite.get(), program > 0 ? program : -errno);
        _exit(0);
    }
    idWrite.reset();
    errorWrite.reset();
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }

    int program = 0;
    if (!readWhole(idRead.get(), program)) throw std::system_error(ECHILD, std::generic_category(), "cannot start " + executable);
    if (program < 0) throw std::system_error(-program, std::generic_category(), "cannot start " + executable);
    // The error pipe reaches its end when the program's exec closed it; an
    // error number arrives instead when the exec failed.
    int error = 0;
    if (readWhole(errorRead.get(), error)) throw std::system_error(error, std::generic_category(), "cannot start " + executable);
    return program;
}

} // namespace orvia::DetachedProcess
