#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EndToEnd/TestHome.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/UnixSocketClient.hpp"
#include "TestSupport/Eventually.hpp"
#include "TestSupport/ExecArguments.hpp"
#include "TestSupport/GroupLeaderSpawn.hpp"

namespace orvia::testing {

using namespace std::chrono_literals;

/// The built `orviad`.
inline std::string servicePath() { return std::filesystem::canonical(ORVIA_SERVICE_PATH).string(); }

/// A user's home for the service: every folder it uses lies inside, and no
/// bus of the machine is reachable.
class ServiceHome {
public:
    std::map<std::string, std::string> environment(const std::map<std::string, std::string>& extra = {}) const {
        auto environment = home_.environment();
        environment["ORVIA_NO_HELPER"] = "1";
        environment["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/orvia-test-bus";
        environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/orvia-test-bus";
        for (const auto& [key, value] : extra) environment[key] = value;
        return environment;
    }

    const std::filesystem::path& path() const { return home_.path(); }
    OrviaPaths::UserDirs dirs() const { return OrviaPaths::UserDirs::inside(path()); }

    std::string socket() const { return OrviaPaths::daemonSocket(dirs()); }
    std::filesystem::path journal() const { return OrviaPaths::journal(dirs()); }
    std::filesystem::path state() const { return OrviaPaths::state(dirs()); }
    std::filesystem::path config() const { return OrviaPaths::config(dirs()); }

private:
    TestHome home_;
};

/// One running `orviad`, its output going to a file; killed with its process
/// group when the test ends. Its log is the home's log file, from where it
/// ended when the service started.
class ServiceUnderTest {
public:
    /// `command`: how it starts; a launcher in front of the service (entering
    /// a private machine) must exec it, so the signals and the exit status are its own.
    ServiceUnderTest(const ServiceHome& home, const std::map<std::string, std::string>& extra = {},
                     const std::vector<std::string>& command = {servicePath()})
        : home_(home),
          output_(home.path() / ("orviad-" + std::to_string(++count()) + ".log")),
          log_(OrviaPaths::daemonLogPath(home.dirs())),
          logFrom_(readFile(log_).size()) {
        ExecArguments exec(command, home.environment(extra));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const GroupLeaderSpawn attributes;
        if (::posix_spawn(&pid_, exec.program(), &actions, attributes.get(), exec.argv(), exec.envp()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ServiceUnderTest(const ServiceUnderTest&) = delete;
    ServiceUnderTest& operator=(const ServiceUnderTest&) = delete;
    ~ServiceUnderTest() {
        // A failing test shows what the service said.
        if (::testing::Test::HasFailure()) std::cerr << "orviad output:\n" << said() << "orviad log:\n" << output();
        if (pid_ > 0 && !status_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }

    /// Whether it answers a ping within the limit.
    bool ready(std::chrono::milliseconds limit = patience) {
        return eventually([&] { return request(R"({"ping":{}})") == R"({"ok":{}})"; }, limit);
    }

    /// One request line and its reply line without the newline; empty on failure.
    std::string request(const std::string& line, double timeout = 5) const {
        try {
            auto reply = UnixSocketClient::send(line, home_.socket(), timeout);
            if (!reply.empty() && reply.back() == '\n') reply.pop_back();
            return reply;
        } catch (const std::exception&) {
            return {};
        }
    }

    void signal(int number) const { ::kill(pid_, number); }

    /// The exit status once it has ended by itself within the limit.
    std::optional<int> waitExit(std::chrono::milliseconds limit = patience) {
        if (status_) return status_;
        eventually(
            [&] {
                int wait = 0;
                if (::waitpid(pid_, &wait, WNOHANG) != pid_) return false;
                status_ = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
                return true;
            },
            limit);
        return status_;
    }

    /// Everything written to the log since it started.
    std::string output() const {
        const std::string log = readFile(log_);
        return log.size() >= logFrom_ ? log.substr(logFrom_) : log;
    }

    /// Everything it wrote on its standard output and error.
    std::string said() const { return readFile(output_); }

    /// Its log lines without their stamps.
    std::vector<std::string> lines() const {
        std::vector<std::string> lines;
        std::istringstream in(output());
        for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 21 ? line.substr(21) : line);
        return lines;
    }

    /// Whether it logs `line`, waiting for it: a line may be written a moment
    /// after the reply that follows it.
    bool logged(const std::string& line, std::chrono::milliseconds limit = patience) const {
        return eventually([&] { return std::ranges::count(lines(), line) > 0; }, limit);
    }

private:
    static int& count() {
        static int value = 0;
        return value;
    }

    const ServiceHome& home_;
    std::filesystem::path output_;
    std::filesystem::path log_;
    std::size_t logFrom_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

} // namespace orvia::testing
