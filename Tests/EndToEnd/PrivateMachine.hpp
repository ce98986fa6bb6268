#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "EndToEnd/ChildProcess.hpp"
#include "EndToEnd/TestHome.hpp"
#include "OrviaAgents/ShellQuote.hpp"
#include "TestSupport/Eventually.hpp"
#include "TestSupport/NeedsRoot.hpp"
#include "TestSupport/OwnedProcess.hpp"

namespace orvia::testing {

/// The machine as a root program sees it, made private to one test: a mount
/// namespace (held open by a sleeping process) with tmpfs over /run (mode 755,
/// as the real one), /var/lib, /usr/local and /etc/systemd/system, and
/// folders of the test bound over
/// /sys/class/power_supply, /sys/class/thermal and /etc/apt (holding an empty
/// apt.conf.d and no apt.conf); the
/// system bus socket is the test's private bus, and `systemctl` may be a
/// stand-in. Programs started in it change nothing of the real machine, and
/// tests in parallel never meet. Mounting needs root: for an ordinary user
/// the machine starts nothing and the test holding it is skipped (a test that
/// makes one in its body checks for root first).
class PrivateMachine {
public:
    struct Options {
        /// The private bus's socket, bound at /run/dbus/system_bus_socket.
        std::filesystem::path busSocket;
        /// Bound over /usr/bin/systemctl when given.
        std::filesystem::path systemctl;
    };

    explicit PrivateMachine(const Options& options) : folder_("machine") {
        if (!runsAsRoot("a private mount namespace (unshare --mount) with mounts over /run, /sys and /etc")) return;
        for (const auto& name : {"power_supply", "thermal", "apt/apt.conf.d", "logs"})
            std::filesystem::create_directories(folder_.path() / name);
        std::vector<std::string> mounts{
            "mount -t tmpfs -o mode=755 tmpfs /run",
            "mount -t tmpfs tmpfs /var/lib",
            "mount -t tmpfs tmpfs /usr/local",
            "mount -t tmpfs tmpfs /etc/systemd/system",
            "mount --bind " + quoted(folder_.path() / "power_supply") + " /sys/class/power_supply",
            "mount --bind " + quoted(folder_.path() / "thermal") + " /sys/class/thermal",
            "mount --bind " + quoted(folder_.path() / "apt") + " /etc/apt",
        };
        if (!options.busSocket.empty()) {
            mounts.push_back("mkdir -p /run/dbus && : > /run/dbus/system_bus_socket");
            mounts.push_back("mount --bind " + quoted(options.busSocket) + " /run/dbus/system_bus_socket");
        }
        if (!options.systemctl.empty()) mounts.push_back("mount --bind " + quoted(options.systemctl) + " /usr/bin/systemctl");
        std::string script = "set -e\n";
        for (const auto& line : mounts) script += line + "\n";
        script += "echo ready\nexec sleep 100000\n";

        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        holder_ = std::make_unique<OwnedProcess>(
            std::vector<std::string>{"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script},
            std::map<std::string, std::string>{{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}, folder_.path() / "logs/setup.log",
            pipe[1]);
        ::close(pipe[1]);
        char buffer[16] = {};
        ssize_t count = ::read(pipe[0], buffer, sizeof buffer - 1);
        ::close(pipe[0]);
        if (count <= 0 || std::string(buffer) != "ready\n")
            throw std::runtime_error("the private machine did not start: " + readFile(folder_.path() / "logs/setup.log"));
    }

    /// `path` inside the machine, as this process reaches it.
    std::string inside(const std::string& path) const {
        return "/proc/" + std::to_string(holder_->pid()) + "/root" + path;
    }

    /// The command line that runs `arguments` inside the machine.
    std::vector<std::string> command(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{"/usr/bin/nsenter", "--target", std::to_string(holder_->pid()), "--mount", "--"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }

    /// Starts `arguments` inside the machine; its output goes to logs/<name>.log.
    std::unique_ptr<OwnedProcess> start(const std::string& name, const std::vector<std::string>& arguments,
                                        const std::map<std::string, std::string>& environment = {{"PATH", "/usr/bin:/bin"}}) {
        const auto log = logFile(name);
        int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        auto process = std::make_unique<OwnedProcess>(command(arguments), environment, log, output);
        ::close(output);
        return process;
    }

    /// Runs `arguments` inside the machine to its end.
    ChildResult run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                    const std::string& input = "") const {
        return runChild(command(arguments), environment, input);
    }

    std::filesystem::path logFile(const std::string& name) const { return folder_.path() / "logs" / (name + ".log"); }
    std::string log(const std::string& name) const { return readFile(logFile(name)); }

    /// /etc/apt/apt.conf.d and /etc/apt/apt.conf of the machine.
    std::filesystem::path aptFolder() const { return folder_.path() / "apt/apt.conf.d"; }
    std::filesystem::path aptMainFile() const { return folder_.path() / "apt/apt.conf"; }

    /// An internal battery at `percent`, discharging or charging.
    void setBattery(int percent, bool discharging) const {
        setSupply("BAT0", {{"type", "Battery"},
                           {"capacity", std::to_string(percent)},
                           {"status", discharging ? "Discharging" : "Charging"}});
    }

    /// The power supply `name` with these attribute files. Each file is
    /// replaced whole, so a program reading meanwhile never sees it half written.
    void setSupply(const std::string& name, const std::map<std::string, std::string>& attributes) const {
        const auto supply = folder_.path() / "power_supply" / name;
        std::filesystem::create_directories(supply);
        for (const auto& [file, value] : attributes) {
            const auto staged = supply / ("." + file + ".new");
            std::ofstream(staged) << value << "\n";
            std::filesystem::rename(staged, supply / file);
        }
    }

    /// Waits until programs in the machine have read the battery's charge
    /// `times` times from now on (each look at the battery reads it once);
    /// false when they have not by the deadline.
    bool waitForBatteryReads(int times, std::chrono::milliseconds limit = patience) const {
        const int watcher = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (watcher < 0) return false;
        const bool watching =
            ::inotify_add_watch(watcher, (folder_.path() / "power_supply/BAT0").c_str(), IN_ACCESS) >= 0;
        int seen = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (watching && seen < times) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd ready{watcher, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            alignas(inotify_event) char buffer[4096];
            const ssize_t size = ::read(watcher, buffer, sizeof buffer);
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string(event->name) == "capacity") ++seen;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        ::close(watcher);
        return seen >= times;
    }

private:
    static std::string quoted(const std::filesystem::path& path) { return shellQuote(path.string()); }

    TestHome folder_;
    std::unique_ptr<OwnedProcess> holder_;
};

} // namespace orvia::testing
