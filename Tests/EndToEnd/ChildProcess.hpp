#pragma once

#include "TestSupport/Eventually.hpp"
#include "TestSupport/ExecArguments.hpp"
#include "TestSupport/GroupLeaderSpawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvia::testing {

/// How one program run ended.
struct ChildResult {
    std::string out;
    std::string err;
    /// The exit status, or -1 when the program did not exit by itself.
    int status = -1;
    bool timedOut = false;
    std::chrono::milliseconds elapsed{0};
};

/// Runs `arguments` (the first one the program's path) with exactly
/// `environment`, `input` on its standard input, and both outputs captured.
/// It starts in `directory` when one is given; its input stays open until it
/// ends when `keepInputOpen` is set. A run that lasts longer than `limit` is
/// killed with its whole process group, so no test can hang on it. `started`
/// learns its pid as soon as it runs.
inline ChildResult runChild(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                            const std::string& input = "", const std::filesystem::path& directory = {},
                            bool keepInputOpen = false,
                            std::chrono::milliseconds limit = orvia::testing::patience,
                            const std::function<void(pid_t)>& started = {}) {
    ChildResult result;
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return result;

    const orvia::testing::ExecArguments exec(arguments, environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    const orvia::testing::GroupLeaderSpawn attributes;

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, exec.program(), &actions, attributes.get(), exec.argv(), exec.envp());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    if (started) started(pid);

    // Small payloads fit the pipe; the writer end is closed so the program sees
    // the end. A program that exits without reading closes the pipe first: the
    // write then fails with EPIPE instead of killing the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    while (written < input.size()) {
        ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    if (!keepInputOpen) ::close(in[1]);

    const auto deadline = start + limit;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);

    // A program that closed its outputs but lingers is killed at the deadline too.
    int wait = 0;
    while (::waitpid(pid, &wait, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &wait, 0);
            break;
        }
        ::usleep(1000);
    }
    if (keepInputOpen) ::close(in[1]);
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (!result.timedOut && WIFEXITED(wait)) result.status = WEXITSTATUS(wait);
    return result;
}

} // namespace orvia::testing
