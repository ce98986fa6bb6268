#pragma once

#include <string>

#include "OrviaBus/BusConnection.hpp"

namespace orvia {

/// systemd-logind on the system bus: sessions, inhibitor locks and sleep.
struct Logind {
    static constexpr const char* service = "org.freedesktop.login1";
    static constexpr const char* managerPath = "/org/freedesktop/login1";
    static constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
    static constexpr const char* sessionInterface = "org.freedesktop.login1.Session";

    static BusObject manager() { return {service, managerPath, managerInterface}; }
    static BusObject session(std::string path) { return {service, std::move(path), sessionInterface}; }

    /// Asks logind to suspend the machine now, without an authentication
    /// prompt. Whether it worked is not reported: no bus or a refusal leaves
    /// the machine as it is.
    static void suspend();
};

} // namespace orvia
