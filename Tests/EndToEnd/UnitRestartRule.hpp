#pragma once

#include <cstring>
#include <sstream>
#include <string>

namespace orvia::testing {

/// Whether systemd, reading `unit` as written, starts the service again after
/// it ended with `status` (128 and more: killed by signal `status` - 128):
/// with Restart=always, unless RestartPreventExitStatus= lists the status or
/// the signal's name.
inline bool restartedUnder(const std::string& unit, int status) {
    if (unit.find("\nRestart=always\n") == std::string::npos) return false;
    const std::string key = "\nRestartPreventExitStatus=";
    const auto at = unit.find(key);
    if (at == std::string::npos) return true;
    std::istringstream listed(unit.substr(at + key.size(), unit.find('\n', at + 1) - at - key.size()));
    const std::string name = status >= 128 ? "SIG" + std::string(::sigabbrev_np(status - 128)) : std::to_string(status);
    for (std::string each; listed >> each;)
        if (each == name) return false;
    return true;
}

} // namespace orvia::testing
