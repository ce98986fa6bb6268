#pragma once

#include "TestSupport/ExecArguments.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "OrviaPlatform/ProcessInfoReader.hpp"
#include "OrviaPlatformTests/ScratchFolder.hpp"
#include "TestSupport/Eventually.hpp"

// Real process trees started from renamed copies of small system programs in a temporary
// folder. Each tree gets its own process group; on destruction every group is killed and
// every process reaped (this process adopts the orphans meanwhile), all within bounded waits.
class SpawnedProcesses {
public:
    SpawnedProcesses() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    ~SpawnedProcesses() {
        while (!groups_.empty()) end(groups_.back());
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    // Kills a started tree's process group and reaps its processes.
    void end(pid_t group) {
        std::erase(groups_, group);
        ::kill(-group, SIGKILL);
        const bool reaped = orvia::testing::eventually([&] {
            pid_t reaped = 0;
            while ((reaped = ::waitpid(-group, nullptr, WNOHANG)) > 0) {
            }
            return reaped < 0 && errno == ECHILD;
        });
        if (!reaped) ADD_FAILURE() << "process group " << group << " not reaped";
    }

    SpawnedProcesses(const SpawnedProcesses&) = delete;
    SpawnedProcesses& operator=(const SpawnedProcesses&) = delete;

    const std::filesystem::path& dir() const { return folder_.path(); }

    // Copies a system program to `relativePath` in the folder, ready to run.
    std::filesystem::path install(const std::filesystem::path& program, const std::string& relativePath) {
        auto target = dir() / relativePath;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(program, target, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(target, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_exec);
        return target;
    }

    // Starts a program in a new process group, in the folder, with only the given environment.
    pid_t start(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment) {
        const orvia::testing::ExecArguments exec(arguments, environment);

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir().c_str());

        pid_t pid = -1;
        int error = ::posix_spawn(&pid, exec.program(), &actions, &attributes, exec.argv(), exec.envp());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (error != 0) {
            ADD_FAILURE() << "posix_spawn " << arguments[0] << ": " << error;
            return -1;
        }
        groups_.push_back(pid);
        return pid;
    }

    // Waits (bounded) until the processes below `top` carry all the given names;
    // returns each name's pid, or an empty map on time-out.
    std::map<std::string, pid_t> waitForTree(pid_t top, const std::set<std::string>& names) {
        return waitFor([&]() -> std::map<std::string, pid_t> {
            std::map<std::string, pid_t> found;
            if (auto name = orvia::ProcessInfoReader::name(top)) found[*name] = top;
            for (int32_t pid : orvia::ProcessInfoReader::descendants(top)) {
                if (auto name = orvia::ProcessInfoReader::name(pid)) found[*name] = pid;
            }
            for (const auto& name : names) {
                if (!found.contains(name)) return {};
            }
            return found;
        });
    }

    // Polls until `probe` gives a non-empty result or the deadline passes; the last result.
    template <typename Probe>
    static auto waitFor(Probe probe) -> decltype(probe()) {
        decltype(probe()) result;
        orvia::testing::eventually([&] {
            result = probe();
            return !result.empty();
        });
        return result;
    }

private:
    ScratchFolder folder_{"orvia-spawn"};
    std::vector<pid_t> groups_;
};
