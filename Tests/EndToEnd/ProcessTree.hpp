#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport/Eventually.hpp"

namespace orvia::testing {

/// The one-letter state of a process ('T' when stopped); '?' when gone.
inline char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

/// A shell with two children, all in their own process group, killed at the end.
class ProcessTree {
public:
    ProcessTree() {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execl("/bin/sh", "sh", "-c", "sleep 300 & sleep 300 & wait", nullptr);
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
        eventually([&] { return members().size() == 3; });
    }
    ~ProcessTree() {
        ::kill(-pid_, SIGKILL);
        ::kill(-pid_, SIGCONT);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t root() const { return pid_; }

    /// The shell and its children.
    std::vector<pid_t> members() const {
        std::vector<pid_t> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            pid_t pid = std::atoi(entry.path().filename().c_str());
            if (pid > 0 && ::getpgid(pid) == pid_ && processState(pid) != 'Z') found.push_back(pid);
        }
        return found;
    }
    bool allIn(char state) const {
        auto all = members();
        return all.size() == 3 &&
               std::all_of(all.begin(), all.end(), [&](pid_t pid) { return processState(pid) == state; });
    }
    bool noneStopped() const {
        auto all = members();
        return std::none_of(all.begin(), all.end(), [&](pid_t pid) { return processState(pid) == 'T'; });
    }

private:
    pid_t pid_ = -1;
};

} // namespace orvia::testing
