#pragma once

#include <filesystem>
#include <string>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaPlatform/SystemdUnit.hpp"

namespace orvia {

/// Puts the background service `orviad` under the user's systemd manager, as
/// the unit `orviad.service`, without any privileges. Every operation blocks
/// while `systemctl` runs (at most 30 seconds each).
namespace DaemonInstaller {

/// Whose service, and the `systemctl` that manages it; tests use a
/// temporary home and a stand-in.
struct Options {
    OrviaPaths::UserDirs dirs = OrviaPaths::UserDirs::current();
    std::string systemctl = "/usr/bin/systemctl";
};

/// The unit's name: the file name of `OrviaPaths::launchAgentPlist`.
std::string unitName(const OrviaPaths::UserDirs& dirs);

/// The service's unit: `daemonBinary` (made absolute) started at log-in and
/// kept alive, its output appended to "orviad.log" in the logs folder.
SystemdUnit unit(const std::filesystem::path& daemonBinary, const OrviaPaths::UserDirs& dirs);

/// Stops and disables an older copy (a failure is ignored), writes the unit
/// file, then reloads systemd and enables and starts the service. Throws
/// `SystemdUnitError`, a file error or `ShellError`.
void install(const std::filesystem::path& daemonBinary, const Options& options = {});

/// Stops and disables the service (a failure is ignored) and removes the
/// unit file (a failure is ignored too).
void uninstall(const Options& options = {});

/// Restarts the running service. Throws `ShellError`.
void restart(const Options& options = {});

/// Whether the unit file exists.
bool isInstalled(const OrviaPaths::UserDirs& dirs = OrviaPaths::UserDirs::current());

} // namespace DaemonInstaller

} // namespace orvia
