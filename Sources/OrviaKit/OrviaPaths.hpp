#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvia {

/// Every file, directory, socket and service label of the system, so that all
/// programs agree on them. Per-user locations are computed anew on each call
/// from `home()`; each takes the home folder as a parameter for callers (and
/// tests) that need another one.
namespace OrviaPaths {

using Path = std::filesystem::path;

/// `HOME`, or the user's passwd entry when it is unset or empty.
Path home();

/// home/Library/Application Support/Orvia; created, with every missing parent,
/// with permissions 0700 on each call. An existing directory is left as it is;
/// a failure is ignored and the location returned all the same.
Path supportDir(const Path& homeDir = home());
/// supportDir/config.json
Path config(const Path& homeDir = home());
/// supportDir/state.json: the service's store of frozen processes.
Path state(const Path& homeDir = home());
/// supportDir/journal.jsonl
Path journal(const Path& homeDir = home());
/// supportDir/orviad.sock, as a path string.
std::string daemonSocket(const Path& homeDir = home());
/// supportDir/resume; itself not created.
Path resumeScripts(const Path& homeDir = home());
/// home/Library/Logs/Orvia; created on each call with default permissions, errors ignored.
Path logsDir(const Path& homeDir = home());
/// home/Library/LaunchAgents/com.orvia.daemon.plist
Path launchAgentPlist(const Path& homeDir = home());
/// home/.orvia/bin, where `orvia`, `orviad` and `orvia-helper` are installed; not created.
Path installDir(const Path& homeDir = home());

/// The directory of the running executable, symbolic links resolved.
Path executableDir();

/// Where the companion executable `name` lies: the first executable file of
/// executableDir/name, installDir/name, executableDir/../Resources/bin/name and
/// executableDir/../Helpers/name; the first of them when none is. Never fails.
Path sibling(const std::string& name, const Path& executableDirectory = executableDir(),
             const Path& installDirectory = installDir());

inline constexpr std::string_view daemonLabel = "com.orvia.daemon";
inline constexpr std::string_view helperLabel = "com.orvia.helper";
inline constexpr std::string_view helperSocket = "/var/run/com.orvia.helper.sock";
inline constexpr std::string_view helperBinary = "/Library/PrivilegedHelperTools/com.orvia.helper";
inline constexpr std::string_view helperPlist = "/Library/LaunchDaemons/com.orvia.helper.plist";
inline constexpr std::string_view helperStateDir = "/Library/Application Support/Orvia";

} // namespace OrviaPaths

} // namespace orvia
