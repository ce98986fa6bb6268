// Child programs on Linux: posix_spawn, one poll loop that drains both pipes
// and learns from a pidfd when the child has ended, and the time limit.
#include "OrviaPlatform/Shell.hpp"
#include "OrviaPlatform/Linux/ExecVectors.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "OrviaCore/UnicodeText.hpp"
#include "OrviaFiles/FileDescriptor.hpp"

extern char** environ;

namespace orvia {

namespace {

using Clock = std::chrono::steady_clock;

// A child that ignores SIGTERM gets SIGKILL this long after it.
constexpr auto killGrace = std::chrono::seconds(2);
// How often the loop looks for the child's end when the kernel has no pidfds.
constexpr int exitCheckMilliseconds = 10;
// Bytes taken from one pipe per wake-up.
constexpr std::size_t chunkSize = 65536;

std::system_error systemError(int code, const std::string& what) {
    return std::system_error(code, std::generic_category(), what);
}

// Moves a descriptor above the standard three, so that setting up the
// child's 0, 1 and 2 can never overwrite it (a parent started with a
// standard stream closed gets its pipes there).
FileDescriptor aboveStandardStreams(int fd) {
    if (fd > 2) return FileDescriptor(fd);
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int error = errno;
    ::close(fd);
    if (moved < 0) throw systemError(error, "fcntl");
    return FileDescriptor(moved);
}

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;

    // Both ends close-on-exec, so a child started meanwhile by another
    // thread never holds them; only our read end is non-blocking.
    static Pipe make() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw systemError(errno, "pipe2");
        Pipe pipe{aboveStandardStreams(ends[0]), aboveStandardStreams(ends[1])};
        ::fcntl(pipe.read.get(), F_SETFL, ::fcntl(pipe.read.get(), F_GETFL) | O_NONBLOCK);
        return pipe;
    }
};

class SpawnSettings {
public:
    SpawnSettings(const Pipe& output, const Pipe& errors, const std::optional<std::string>& cwd) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
        if (cwd) posix_spawn_file_actions_addchdir_np(&actions_, cwd->c_str());
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions_, output.write.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, errors.write.get(), STDERR_FILENO);
        // FileDescriptors other threads opened without close-on-exec (an inhibitor's
        // lock, a socket) must not live on in the child.
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);

        // The service blocks these signals for sigwait and may ignore some;
        // a child inheriting that would sit through its time limit.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

Clock::time_point deadlineAfter(TimeInterval timeout, Clock::time_point start) {
    if (!(timeout > 0)) return start;
    // Beyond a few years the limit means "none"; this also keeps the sum in range.
    if (timeout > 1e8) return Clock::time_point::max();
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
}

int millisecondsUntil(Clock::time_point when, Clock::time_point now) {
    if (when == Clock::time_point::max()) return -1;
    if (when <= now) return 0;
    auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::min<int64_t>(milliseconds, 60'000));
}

int32_t terminationStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
    return -1;
}

// One output stream of the child, read as it comes.
struct Stream {
    FileDescriptor fd;
    std::string bytes;

    // Takes what the pipe holds now; closes it at its end or on an error.
    void readAvailable() {
        std::array<char, chunkSize> buffer;
        while (fd.get() >= 0) {
            ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
            if (count > 0) {
                bytes.append(buffer.data(), static_cast<std::size_t>(count));
                if (static_cast<std::size_t>(count) < buffer.size()) return;
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else if (count < 0 && errno == EAGAIN) {
                return;
            } else {
                fd.reset();
            }
        }
    }
};

// The child: whether it has ended, and the time-limit signals sent to it.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~Child() {
        // Only reached without reaping when the loop was left by an exception.
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool exited() {
        if (exited_) return true;
        int waitStatus = 0;
        pid_t reaped = ::waitpid(pid_, &waitStatus, WNOHANG);
        if (reaped == pid_) {
            exited_ = true;
            status_ = terminationStatus(waitStatus);
        } else if (reaped < 0 && errno == ECHILD) {
            // Reaped behind our back (SIGCHLD ignored): nothing left to wait for.
            exited_ = true;
            status_ = -1;
        }
        return exited_;
    }

    // SIGTERM at the deadline, SIGKILL the grace period later; returns the
    // next moment this needs to act.
    Clock::time_point enforce(Clock::time_point deadline, Clock::time_point now) {
        if (!terminated_) {
            if (now < deadline) return deadline;
            ::kill(pid_, SIGTERM);
            terminated_ = true;
            terminatedAt_ = now;
        }
        if (killed_) return Clock::time_point::max();
        if (now < terminatedAt_ + killGrace) return terminatedAt_ + killGrace;
        ::kill(pid_, SIGKILL);
        killed_ = true;
        return Clock::time_point::max();
    }

    int pidfd() const { return pidfd_.get(); }
    int32_t status() const { return status_; }

private:
    pid_t pid_;
    FileDescriptor pidfd_;
    bool exited_ = false;
    int32_t status_ = 0;
    bool terminated_ = false;
    Clock::time_point terminatedAt_{};
    bool killed_ = false;
};

} // namespace

ShellResult Shell::run(const std::string& executable, const std::vector<std::string>& arguments,
                       const std::optional<Environment>& environment, const std::optional<std::string>& cwd,
                       TimeInterval timeout) {
    std::vector<std::string> argumentStrings{executable};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = ExecVectors::pointers(argumentStrings);
    std::vector<std::string> environmentStrings;
    std::vector<char*> envp;
    if (environment) {
        environmentStrings = ExecVectors::environmentWith(*environment);
        envp = ExecVectors::pointers(environmentStrings);
    }

    Pipe output = Pipe::make();
    Pipe errors = Pipe::make();
    pid_t pid = -1;
    {
        SpawnSettings settings(output, errors, cwd);
        int error = ::posix_spawn(&pid, executable.c_str(), settings.actions(), settings.attributes(), argv.data(),
                                  environment ? envp.data() : environ);
        if (error != 0) throw systemError(error, executable);
    }
    const Clock::time_point deadline = deadlineAfter(timeout, Clock::now());
    output.write.reset();
    errors.write.reset();

    Child child(pid);
    std::array<Stream, 2> streams{Stream{std::move(output.read), {}}, Stream{std::move(errors.read), {}}};
    auto pipesOpen = [&] { return streams[0].fd.get() >= 0 || streams[1].fd.get() >= 0; };

    while (true) {
        const bool exited = child.exited();
        const auto now = Clock::now();
        if (exited && !pipesOpen()) break;
        if (exited && now >= deadline) {
            // A grandchild holds the pipes: take what they hold and leave it.
            for (auto& stream : streams) stream.readAvailable();
            break;
        }
        Clock::time_point wake = exited ? deadline : child.enforce(deadline, now);

        std::array<pollfd, 3> watched{};
        nfds_t count = 0;
        for (auto& stream : streams) {
            if (stream.fd.get() >= 0) watched[count++] = pollfd{stream.fd.get(), POLLIN, 0};
        }
        int timeoutMilliseconds = millisecondsUntil(wake, now);
        if (!exited) {
            if (child.pidfd() >= 0) {
                watched[count++] = pollfd{child.pidfd(), POLLIN, 0};
            } else if (timeoutMilliseconds < 0 || timeoutMilliseconds > exitCheckMilliseconds) {
                timeoutMilliseconds = exitCheckMilliseconds;
            }
        }
        if (::poll(watched.data(), count, timeoutMilliseconds) < 0 && errno != EINTR) {
            throw systemError(errno, "poll");
        }
        for (auto& stream : streams) stream.readAvailable();
    }

    return ShellResult{child.status(), UnicodeText::validUTF8(streams[0].bytes),
                       UnicodeText::validUTF8(streams[1].bytes)};
}

} // namespace orvia
