#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/PrivateBus.hpp"

namespace orvia::testing {

/// One inhibitor lock as logind lists it.
struct MockInhibitor {
    std::string what;
    std::string who;
    std::string why;
    std::string mode;

    bool operator==(const MockInhibitor&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const MockInhibitor& lock) {
    return out << "{" << lock.what << ", " << lock.who << ", " << lock.why << ", " << lock.mode << "}";
}

/// python3-dbusmock's logind on a private system bus, with helpers for what
/// that mock leaves out or makes awkward: it has no "LidClosed" and no session
/// types or hints but those set here. `Inhibit` hands out a real descriptor
/// and `ListInhibitors` drops a lock once every copy of it is closed.
class MockLogind {
public:
    static constexpr const char* service = "org.freedesktop.login1";
    static constexpr const char* managerPath = "/org/freedesktop/login1";
    static constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
    static constexpr const char* sessionInterface = "org.freedesktop.login1.Session";
    static constexpr const char* mockInterface = "org.freedesktop.DBus.Mock";

    MockLogind() { bus_.startMock("logind", service); }

    PrivateBus& bus() { return bus_; }

    /// Back to the template's state: no sessions, no lid, no logged calls.
    void reset() {
        bus_.call(service, managerPath, mockInterface, "Reset", "");
        bus_.call(service, managerPath, mockInterface, "ClearCalls", "");
        lidAdded_ = false;
    }

    /// Adds an active session of `uid` on seat0 with logind's session `type`
    /// ("x11", "wayland", "tty"); gives its object path.
    std::string addSession(const std::string& id, uint32_t uid, const std::string& type) {
        auto reply = bus_.call(service, managerPath, mockInterface, "AddSession", "ssusb", id.c_str(), "seat0", uid,
                               ("user" + std::to_string(uid)).c_str(), 1);
        const char* path = "";
        if (reply) sd_bus_message_read(reply.get(), "s", &path);
        std::string sessionPath = path;
        bus_.call(service, sessionPath, "org.freedesktop.DBus.Properties", "Set", "ssv", sessionInterface, "Type", "s",
                  type.c_str());
        return sessionPath;
    }

    /// Sets a session's idle and lock hints; `idleSince` in microseconds of the wall clock.
    void setSessionHints(const std::string& path, bool idle, uint64_t idleSince, bool locked) {
        bus_.call(service, path, mockInterface, "UpdateProperties", "sa{sv}", sessionInterface, 3, "IdleHint", "b",
                  int(idle), "IdleSinceHint", "t", idleSince, "LockedHint", "b", int(locked));
    }

    void setLidClosed(bool closed) {
        if (!lidAdded_)
            bus_.call(service, managerPath, mockInterface, "AddProperty", "ssv", managerInterface, "LidClosed", "b",
                      int(closed));
        else
            bus_.call(service, managerPath, "org.freedesktop.DBus.Properties", "Set", "ssv", managerInterface,
                      "LidClosed", "b", int(closed));
        lidAdded_ = true;
    }

    /// Refuses the next `times` requests for a "handle-lid-switch" lock with
    /// an access-denied error saying `message`, as logind does when polkit
    /// says no; later requests get the lock as before.
    void refuseLidLocks(int times, const std::string& message) {
        // A counter of its own for each call, so a later call starts afresh.
        const std::string counter = "lid_refusals_" + std::to_string(++refusalRounds_);
        const std::string code =
            "if args[0] == 'handle-lid-switch' and self.__dict__.setdefault('" + counter + "', " +
            std::to_string(times) + ") > 0:\n"
            "    self." + counter + " -= 1\n"
            "    raise dbus.exceptions.DBusException('" + message + "', name='org.freedesktop.DBus.Error.AccessDenied')\n"
            "import dbusmock.templates.logind as template\n"
            "ret = template.Inhibit(self, *args)\n";
        bus_.call(service, managerPath, mockInterface, "AddMethod", "sssss", managerInterface, "Inhibit", "ssss", "h",
                  code.c_str());
    }

    /// Refuses every lock from now on with an access-denied error saying
    /// `message`, as logind does when polkit says no.
    void refuseLocks(const std::string& message) {
        const std::string code = "raise dbus.exceptions.DBusException('" + message +
                                 "', name='org.freedesktop.DBus.Error.AccessDenied')\n";
        bus_.call(service, managerPath, mockInterface, "AddMethod", "sssss", managerInterface, "Inhibit", "ssss", "h",
                  code.c_str());
    }

    std::vector<MockInhibitor> inhibitors() {
        std::vector<MockInhibitor> locks;
        auto reply = bus_.call(service, managerPath, managerInterface, "ListInhibitors", "");
        if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "(ssssuu)") <= 0) return locks;
        const char *what, *who, *why, *mode;
        uint32_t uid, pid;
        while (sd_bus_message_read(reply.get(), "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0)
            locks.push_back({what, who, why, mode});
        return locks;
    }

    /// The locks once there are `count` of them; the mock notices a closed
    /// lock a moment later. Gives the last list seen at the deadline.
    std::vector<MockInhibitor> waitForInhibitors(std::size_t count, std::chrono::milliseconds limit = patience) {
        std::vector<MockInhibitor> locks;
        eventually(
            [&] {
                locks = inhibitors();
                return locks.size() == count;
            },
            limit);
        return locks;
    }

    /// The `interactive` argument of every `Suspend` call since the last reset.
    std::vector<bool> suspendCalls() {
        std::vector<bool> calls;
        auto reply = bus_.call(service, managerPath, mockInterface, "GetMethodCalls", "s", "Suspend");
        sd_bus_message* message = reply.get();
        if (!message || sd_bus_message_enter_container(message, 'a', "(tav)") <= 0) return calls;
        while (sd_bus_message_enter_container(message, 'r', "tav") > 0) {
            uint64_t time = 0;
            int interactive = 0;
            sd_bus_message_read(message, "t", &time);
            sd_bus_message_read(message, "av", 1, "b", &interactive);
            sd_bus_message_exit_container(message);
            calls.push_back(interactive != 0);
        }
        return calls;
    }

private:
    PrivateBus bus_{PrivateBus::Kind::system};
    bool lidAdded_ = false;
    int refusalRounds_ = 0;
};

} // namespace orvia::testing
