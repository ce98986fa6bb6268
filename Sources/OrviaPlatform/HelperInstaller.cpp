#include "OrviaPlatform/HelperInstaller.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "OrviaAgents/ShellQuote.hpp"
#include "OrviaCore/JoinedText.hpp"
#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileFailure.hpp"
#include "OrviaKit/DecimalUID.hpp"
#include "OrviaPlatform/Shell.hpp"

namespace orvia::HelperInstaller {

namespace fs = std::filesystem;

namespace {

constexpr TimeInterval adminTimeout = 600;
constexpr const char* stagedBinaryName = "orvia-helper";

using OrviaPaths::underRoot;

std::string quoted(const fs::path& path) { return shellQuote(path.string()); }

/// Runs `script` as root: directly when we are root, else through pkexec,
/// which asks for an administrator's password (exit 126 or 127 when the
/// prompt is dismissed or refused). The error names the command, not the
/// script; without pkexec it says to run `orvia helper <command>` with sudo.
void runAsAdmin(const std::vector<std::string>& script, const std::string& command, const Options& options) {
    if (!options.asRoot && ::access(options.pkexec.c_str(), X_OK) != 0)
        throw std::runtime_error("cannot ask for the administrator password: " + options.pkexec +
                                 " is not installed; run `sudo orvia helper " + command + "` instead");
    const std::string text = joined(script, "\n") + "\n";
    std::string program = options.shell;
    std::vector<std::string> arguments{"-c", text};
    if (!options.asRoot) {
        arguments.insert(arguments.begin(), options.shell);
        program = options.pkexec;
    }
    auto result = Shell::run(program, arguments, std::nullopt, std::nullopt, adminTimeout);
    if (!result.ok()) throw ShellError(options.asRoot ? options.shell : options.pkexec + " " + options.shell, result);
}

} // namespace

std::string unitName() { return fs::path(OrviaPaths::helperUnitFile).filename().string(); }

SystemdUnit unit(uint32_t uid, const fs::path& helperBinary) {
    SystemdUnit unit;
    unit.description = "Orvia root helper";
    unit.execStart = {helperBinary.string(), "--allow-uid", std::to_string(uid)};
    unit.log = "/var/log/orvia-helper.log";
    unit.wantedBy = "multi-user.target";
    return unit;
}

uint32_t installingUID(uid_t uid, uid_t effectiveUID, const std::map<std::string, std::string>& environment) {
    if (effectiveUID != 0) return uid;
    for (const char* name : {"SUDO_UID", "PKEXEC_UID"}) {
        auto found = environment.find(name);
        if (found == environment.end()) continue;
        if (auto parsed = parseDecimalUID(found->second)) return *parsed;
    }
    throw std::runtime_error("cannot tell which user the helper is for: run `orvia helper install` as that user, "
                             "or through sudo");
}

uint32_t installingUID() {
    std::map<std::string, std::string> environment;
    for (const char* name : {"SUDO_UID", "PKEXEC_UID"})
        if (const char* value = std::getenv(name)) environment[name] = value;
    return installingUID(::getuid(), ::geteuid(), environment);
}

std::vector<std::string> installScript(const fs::path& folder, const Options& options) {
    const auto binary = underRoot(options.root, OrviaPaths::helperBinary);
    const auto unitFile = underRoot(options.root, OrviaPaths::helperUnitFile);
    const std::string systemctl = shellQuote(options.systemctl);
    return {
        "set -e",
        systemctl + " disable --now " + unitName() + " 2>/dev/null || true",
        "/bin/mkdir -p " + quoted(binary.parent_path()),
        "/usr/bin/install -o root -g root -m 755 " + quoted(folder / stagedBinaryName) + " " + quoted(binary),
        "/usr/bin/install -o root -g root -m 644 " + quoted(folder / unitName()) + " " + quoted(unitFile),
        systemctl + " daemon-reload",
        systemctl + " enable --now " + unitName(),
    };
}

std::vector<std::string> uninstallScript(const Options& options) {
    const std::string systemctl = shellQuote(options.systemctl);
    // No "set -e": every step runs even when an earlier one fails. Stopping
    // the helper makes it give the update setting back itself; its lid lock
    // ends with its process. A helper that died while deferring cannot, so
    // the script gives the setting back as a restore does: removing the
    // drop-in (both its names) is what puts the user's value back, and the
    // saved value then has nothing left to restore.
    return {
        systemctl + " disable --now " + unitName() + " 2>/dev/null || true",
        "/bin/rm -f " + quoted(underRoot(options.root, OrviaPaths::aptDropIn)) + " " +
            quoted(underRoot(options.root, OrviaPaths::formerAptDropIn)) + " " +
            quoted(underRoot(options.root, OrviaPaths::helperStateDir) / "helper-state.json"),
        "/bin/rm -f " + quoted(underRoot(options.root, OrviaPaths::helperBinary)) + " " +
            quoted(underRoot(options.root, OrviaPaths::helperUnitFile)) + " " +
            quoted(underRoot(options.root, OrviaPaths::helperSocket)),
        systemctl + " daemon-reload",
    };
}

fs::path stagingFolder(const Options& options) {
    // Root stages in a root folder of its own: a home kept by sudo or su is
    // the user's, and nothing of root's may be left in it.
    if (options.asRoot) return underRoot(options.root, rootStaging);
    return OrviaPaths::supportDir(options.dirs) / "helper-staging";
}

void install(const fs::path& helperBinary, uint32_t uid, const Options& options) {
    const fs::path staging = stagingFolder(options);
    std::error_code error;
    fs::remove_all(staging, error);
    fs::create_directories(staging, error);
    if (error) throw fileFailure(error.value(), "cannot create", staging);
    fs::permissions(staging, fs::perms::owner_all, error);
    if (error) throw fileFailure(error.value(), "cannot set the mode of", staging);

    fs::copy_file(helperBinary, staging / stagedBinaryName, fs::copy_options::overwrite_existing, error);
    if (error) throw fileFailure(error.value(), "cannot copy", helperBinary);
    AtomicFile::write(staging / unitName(), unit(uid).render(), 0644);

    runAsAdmin(installScript(staging, options), "install", options);
    fs::remove_all(staging, error);
}

void uninstall(const Options& options) { runAsAdmin(uninstallScript(options), "uninstall", options); }

bool isInstalled(const fs::path& root) {
    std::error_code ignored;
    return fs::exists(underRoot(root, OrviaPaths::helperUnitFile), ignored);
}

} // namespace orvia::HelperInstaller
