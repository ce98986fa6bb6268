#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "EndToEnd/ChildProcess.hpp"
#include "EndToEnd/TestHome.hpp"
#include "TestSupport/Eventually.hpp"
#include "TestSupport/NeedsRoot.hpp"
#include "TestSupport/OwnedProcess.hpp"

namespace orvia::testing {

/// The user's systemd manager of a test home, for real: the machine's own
/// `systemd --user` (252 on Debian 12) with the home's folders, in a mount
/// namespace of its own where /run/systemd/system is there, as on a machine
/// booted with systemd, which it insists on. Units it runs get the home's
/// environment, as units of a user's manager get the user's. Mounting needs
/// root: for an ordinary user nothing starts and the test is skipped.
class UserManager {
public:
    static constexpr const char* program = "/lib/systemd/systemd";

    explicit UserManager(const TestHome& home) : home_(home) {
        if (!runsAsRoot("a private mount namespace (unshare --mount) in which systemd runs a user manager")) return;
        if (!std::filesystem::exists(program)) {
            [] { GTEST_SKIP() << "no systemd at " << program; }();
            return;
        }
        // Managers started side by side share their cgroup, where each would
        // stop the other's units: one runs at a time, the others wait.
        lock_ = ::open("/tmp/orvia-test-user-manager.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) {
            ADD_FAILURE() << "cannot take the user managers' lock: " << std::strerror(errno);
            return;
        }
        const auto runtime = runtimeFolder();
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        process_.emplace(std::vector<std::string>{"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                                  "mount -t tmpfs tmpfs /run/systemd && mkdir /run/systemd/system && exec " +
                                                      std::string(program) + " --user --log-target=console"},
                         home.environment(), home.path() / "manager.log");
        ready_ = eventually([&] { return systemctl({"show", "-p", "Version"}).status == 0; });
    }
    UserManager(const UserManager&) = delete;
    UserManager& operator=(const UserManager&) = delete;

    /// The manager stops every unit it runs before it ends.
    ~UserManager() {
        if (process_) {
            systemctl({"exit"});
            eventually([&] { return !process_->running(); });
        }
        if (lock_ >= 0) ::close(lock_);
    }

    /// Whether it answers.
    bool ready() const { return ready_; }

    std::filesystem::path runtimeFolder() const { return home_.path() / ".run"; }

    /// `systemctl --user` with `arguments`, as the home's user runs it.
    ChildResult systemctl(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{"/usr/bin/systemctl", "--user"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runChild(command, home_.environment());
    }

    /// The properties of `unit` the manager shows ("ActiveState", "SubState", …).
    std::map<std::string, std::string> show(const std::string& unit, const std::vector<std::string>& properties) const {
        std::vector<std::string> arguments{"show", unit};
        for (const auto& property : properties) {
            arguments.push_back("-p");
            arguments.push_back(property);
        }
        std::map<std::string, std::string> shown;
        std::istringstream lines(systemctl(arguments).out);
        for (std::string line; std::getline(lines, line);)
            if (const auto equals = line.find('='); equals != std::string::npos)
                shown[line.substr(0, equals)] = line.substr(equals + 1);
        return shown;
    }

    /// The command line of the process that runs `unit`'s current step
    /// before or after its program (its ControlPID); empty when none runs.
    std::vector<std::string> controlCommand(const std::string& unit) const {
        const auto pid = show(unit, {"ControlPID"})["ControlPID"];
        std::vector<std::string> words;
        if (pid.empty() || pid == "0") return words;
        std::string line;
        try {
            line = readFile("/proc/" + pid + "/cmdline");
        } catch (const std::exception&) {
            return words; // it has ended since
        }
        std::istringstream file(line);
        for (std::string word; std::getline(file, word, '\0');) words.push_back(word);
        return words;
    }

    /// What the manager logged, for a failing test.
    std::string log() const { return readFile(home_.path() / "manager.log"); }

private:
    const TestHome& home_;
    std::optional<OwnedProcess> process_;
    bool ready_ = false;
    int lock_ = -1;
};

} // namespace orvia::testing
