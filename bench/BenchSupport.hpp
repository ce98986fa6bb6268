#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <string>
#include <vector>

#include "OrviaKit/OrviaPaths.hpp"

namespace orvia::bench {

inline const std::string payload =
    R"({"hook_event_name":"PreToolUse","session_id":"bench","cwd":"/w","tool_name":"Bash","tool_input":{"command":"ls"}})";

/// A temporary home folder with its own XDG folders, and the variables that
/// point a program at them.
class BenchHome {
public:
    BenchHome() {
        std::string pattern = "/tmp/orvia-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dirs_ = OrviaPaths::UserDirs::inside(pattern);
        for (const auto& [name, value] : dirs_.environment()) variables_.push_back(name + "=" + value);
    }
    ~BenchHome() {
        std::error_code ignored;
        std::filesystem::remove_all(dirs_.home, ignored);
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;

    const OrviaPaths::UserDirs& dirs() const { return dirs_; }
    void addVariable(std::string variable) { variables_.push_back(std::move(variable)); }
    std::vector<char*> environment() {
        std::vector<char*> pointers;
        for (auto& variable : variables_) pointers.push_back(variable.data());
        return pointers;
    }

private:
    OrviaPaths::UserDirs dirs_;
    std::vector<std::string> variables_;
};

/// Spawns `argv` with `environment`, writes `input` to its standard input,
/// discards its output and waits for it. Returns how long that took, or a
/// negative time when it did not exit with 0. `minorFaults`, when given,
/// receives the child's page faults: a count that other work on the machine
/// does not skew, unlike the time.
inline double timedRun(std::vector<char*> argv, std::vector<char*> environment, const std::string& input,
                       long* minorFaults = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    argv.push_back(nullptr);
    environment.push_back(nullptr);
    pid_t pid = -1;
    int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (error == 0) {
        // A program that does not read its input may be gone already; that is no failure.
        [[maybe_unused]] ssize_t written = ::write(in[1], input.data(), input.size());
    }
    ::close(in[1]);
    if (error != 0) return -1;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (minorFaults) *minorFaults = usage.ru_minflt;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

} // namespace orvia::bench
