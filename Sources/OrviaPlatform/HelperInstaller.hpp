#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaPlatform/SystemdUnit.hpp"

namespace orvia {

/// Installs and removes the root helper `orvia-helper` as the systemd system
/// unit `orvia-helper.service`, with one administrator prompt: one shell
/// script run as root through pkexec, or straight away when the caller is
/// root already. Every operation blocks until the script ends (at most 600
/// seconds, the prompt included).
namespace HelperInstaller {

inline constexpr std::string_view installPrompt =
    "Orvia needs to install a small helper so agents can keep running with the lid closed.";
inline constexpr std::string_view uninstallPrompt = "Orvia will remove its helper and restore normal sleep.";

/// The programs and places the installer uses; tests put stand-ins here.
struct Options {
    OrviaPaths::UserDirs dirs = OrviaPaths::UserDirs::current();
    std::string systemctl = "/usr/bin/systemctl";
    std::string pkexec = "/usr/bin/pkexec";
    std::string shell = "/bin/sh";
    /// Put before the helper's fixed system paths in the scripts.
    std::filesystem::path root = "/";
    /// Runs the script straight away instead of through pkexec.
    bool asRoot = ::geteuid() == 0;
};

/// The unit's name: the file name of `OrviaPaths::helperUnitFile`.
std::string unitName();

/// The helper's unit: `helperBinary` with "--allow-uid" and `uid`, started at
/// boot and kept alive, its output appended to "/var/log/orvia-helper.log".
SystemdUnit unit(uint32_t uid, const std::filesystem::path& helperBinary = std::string(OrviaPaths::helperBinary));

/// The user the helper is to serve: the caller; when the caller is root, the
/// user who ran it through sudo or pkexec (SUDO_UID, else PKEXEC_UID, each a
/// plain decimal uid). Throws std::runtime_error when root has neither: a
/// helper that allows only root would refuse the user's service.
uint32_t installingUID(uid_t uid, uid_t effectiveUID, const std::map<std::string, std::string>& environment);
/// The same for this process.
uint32_t installingUID();

/// `folder`: the staging folder, holding "orvia-helper" and "orvia-helper.service".
std::vector<std::string> installScript(const std::filesystem::path& folder, const Options& options);
std::vector<std::string> uninstallScript(const Options& options);

/// Where root stages the helper (under `Options::root`), never in a home.
inline constexpr std::string_view rootStaging = "/run/orvia-helper-staging";

/// The staging folder: "helper-staging" of the support folder, or
/// `rootStaging` when the script runs as root already.
std::filesystem::path stagingFolder(const Options& options);

/// Stages the executable and the unit in `stagingFolder` (mode 0700), then
/// runs the install script as root. A failure, a dismissed prompt included,
/// throws and keeps the staging folder; success removes it.
void install(const std::filesystem::path& helperBinary, uint32_t uid, const Options& options = {});

/// Stops the helper (which gives back what it changed) and removes its files.
void uninstall(const Options& options = {});

/// Whether the unit file exists under `root`, running or not.
bool isInstalled(const std::filesystem::path& root = "/");

} // namespace HelperInstaller

} // namespace orvia
