#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKitTests/ScopedEnvironment.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/Eventually.hpp"
#include "TestSupport/NeedsRoot.hpp"
#include "TestSupport/OwnedProcess.hpp"

namespace orvia::testing {

/// A reply from the bus, released with its last owner.
using BusReply = std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)>;

/// A private message bus for one test or suite: its own dbus-daemon with its
/// own configuration in a temporary folder, and python3-dbusmock templates on
/// it standing in for system services. While it lives, this process's
/// DBUS_SYSTEM_BUS_ADDRESS (system kind) or DBUS_SESSION_BUS_ADDRESS (session
/// kind) points at it, so the code under test finds it and never the
/// machine's own buses. Every process it started ends with it.
///
///     PrivateBus bus(PrivateBus::Kind::session);
///     bus.startMock("notification_daemon", "org.freedesktop.Notifications");
///     auto reply = bus.call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
///                           "org.freedesktop.DBus.Mock", "GetMethodCalls", "s", "Notify");
class PrivateBus {
public:
    enum class Kind { system, session };

    /// `daemonUser`: the uid the dbus-daemon runs as (root only: for anyone
    /// else the test is marked skipped and no bus starts), when not this
    /// process's.
    explicit PrivateBus(Kind kind, std::optional<uid_t> daemonUser = std::nullopt) : kind_(kind) {
        if (daemonUser && !runsAsRoot("the bus daemon runs as another uid")) return;
        writeConfiguration();
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> command{"/usr/bin/dbus-daemon", "--config-file=" + (folder_.path() / "bus.conf").string(),
                                         "--nofork", "--nopidfile", "--nosyslog", "--print-address"};
        if (daemonUser) {
            // It makes its socket in the bus's folder.
            if (::chown(folder_.path().c_str(), *daemonUser, *daemonUser) != 0) throw std::runtime_error("chown failed");
            const std::string id = std::to_string(*daemonUser);
            command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
        }
        daemon_ = std::make_unique<OwnedProcess>(command, std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}},
                                                 log("dbus-daemon"), pipe[1]);
        ::close(pipe[1]);
        address_ = readLine(pipe[0]);
        ::close(pipe[0]);
        if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address: " + logText("dbus-daemon"));
        environment_ = std::make_unique<ScopedEnvironment>(variable(), address_.c_str());
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address_.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
            throw std::runtime_error("cannot connect to the private bus " + address_);
        sd_bus_set_method_call_timeout(bus_, 5'000'000);
    }

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    ~PrivateBus() {
        sd_bus_flush_close_unref(bus_);
        mocks_.clear();
        daemon_.reset();
    }

    Kind kind() const { return kind_; }
    const std::string& address() const { return address_; }
    /// The socket's path in the address ("unix:path=/tmp/x/dbus-1,guid=…").
    std::filesystem::path socket() const {
        const auto start = address_.find("path=") + 5;
        return address_.substr(start, address_.find(',', start) - start);
    }
    const std::filesystem::path& folder() const { return folder_.path(); }
    /// The dbus-daemon's process and the mocks', for checking that none outlives the bus.
    std::vector<pid_t> pids() const {
        std::vector<pid_t> pids{daemon_->pid()};
        for (const auto& mock : mocks_) pids.push_back(mock->pid());
        return pids;
    }

    /// Starts python3-dbusmock's `templateName` (with its JSON `parameters`)
    /// on this bus and waits until it owns `busName`. A template of the test's
    /// own is given as the path of its .py file; its logs go by its stem.
    /// Gives the mock's number for `stopMock`.
    std::size_t startMock(const std::string& templateName, const std::string& busName, const std::string& parameters = "{}") {
        const std::string name = "mock-" + std::filesystem::path(templateName).stem().string();
        // HOME and the XDG folders inside the bus's folder, away from the user's own.
        auto environment = OrviaPaths::UserDirs::inside(folder_.path()).environment();
        environment.insert({{"PATH", "/usr/bin:/bin"},
                            {"LANG", "C.UTF-8"},
                            {"DBUS_SYSTEM_BUS_ADDRESS", address_},
                            {"DBUS_SESSION_BUS_ADDRESS", address_}});
        mocks_.push_back(std::make_unique<OwnedProcess>(
            std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", kind_ == Kind::system ? "--system" : "--session",
                                     "--template", templateName, "--parameters", parameters, "--logfile",
                                     log(name + "-calls").string()},
            environment, log(name)));
        bool appeared = false;
        eventually([&] {
            appeared = hasOwner(busName);
            return appeared || !mocks_.back()->running();
        });
        if (!appeared) throw std::runtime_error(busName + " did not appear: " + logText(name));
        return mocks_.size() - 1;
    }

    /// Ends a mock started by `startMock` (its names leave the bus with it).
    void stopMock(std::size_t number) { mocks_.at(number)->stop(); }

    bool hasOwner(const std::string& busName) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int owned = 0;
        int result = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", &error, &reply, "s", busName.c_str());
        if (result >= 0) sd_bus_message_read(reply, "b", &owned);
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return owned != 0;
    }

    /// Calls a method with sd-bus's `types` and arguments; an error reply
    /// fails the test and gives a null reply.
    template <typename... Arguments>
    BusReply call(const std::string& service, const std::string& path, const std::string& interface,
                  const std::string& method, const char* types, Arguments... arguments) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int result = sd_bus_call_method(bus_, service.c_str(), path.c_str(), interface.c_str(), method.c_str(), &error,
                                        &reply, types, arguments...);
        if (result < 0)
            ADD_FAILURE() << method << " on " << path << " failed: " << (error.message ? error.message : "")
                          << " (" << -result << ")";
        sd_bus_error_free(&error);
        return BusReply(reply, &sd_bus_message_unref);
    }

    /// What a started program wrote to its standard error (`name` "dbus-daemon"
    /// or "mock-" and the template), or the calls a mock logged ("mock-…-calls").
    std::string logText(const std::string& name) const {
        std::ifstream file(folder_.path() / (name + ".log"));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    const char* variable() const {
        return kind_ == Kind::system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
    }

    std::filesystem::path log(const std::string& name) const { return folder_.path() / (name + ".log"); }

    void writeConfiguration() const {
        std::ofstream file(folder_.path() / "bus.conf");
        file << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n"
             << "  <type>" << (kind_ == Kind::system ? "system" : "session") << "</type>\n"
             << "  <listen>unix:dir=" << folder_.path().string() << "</listen>\n"
             << "  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n"
                "    <allow user=\"*\"/>\n"
                "    <allow own=\"*\"/>\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "  </policy>\n"
                "</busconfig>\n";
    }

    /// The first line the daemon prints; empty when none comes in time.
    static std::string readLine(int descriptor) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (line.find('\n') == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd wanted{descriptor, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wanted, 1, static_cast<int>(left.count())) <= 0) return "";
            char buffer[256];
            ssize_t n = ::read(descriptor, buffer, sizeof buffer);
            if (n <= 0) return "";
            line.append(buffer, static_cast<std::size_t>(n));
        }
        return line.substr(0, line.find('\n'));
    }

    Kind kind_;
    TemporaryDirectory folder_;
    std::unique_ptr<OwnedProcess> daemon_;
    std::string address_;
    std::unique_ptr<ScopedEnvironment> environment_;
    sd_bus* bus_ = nullptr;
    std::vector<std::unique_ptr<OwnedProcess>> mocks_;
};

} // namespace orvia::testing
