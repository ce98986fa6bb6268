#include "OrviaPlatform/DaemonInstaller.hpp"

#include <system_error>

#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileFailure.hpp"
#include "OrviaPlatform/Shell.hpp"

namespace orvia::DaemonInstaller {

namespace {

constexpr TimeInterval systemctlTimeout = 30;

void systemctl(const Options& options, std::vector<std::string> arguments, bool checked) {
    arguments.insert(arguments.begin(), "--user");
    if (checked) {
        Shell::check(options.systemctl, arguments, std::nullopt, std::nullopt, systemctlTimeout);
        return;
    }
    try {
        Shell::run(options.systemctl, arguments, std::nullopt, std::nullopt, systemctlTimeout);
    } catch (const std::exception&) {
        // Nothing to stop is the usual case here.
    }
}

} // namespace

std::string unitName(const OrviaPaths::UserDirs& dirs) {
    return OrviaPaths::launchAgentPlist(dirs).filename().string();
}

SystemdUnit unit(const std::filesystem::path& daemonBinary, const OrviaPaths::UserDirs& dirs) {
    SystemdUnit unit;
    unit.description = "Orvia background service";
    unit.execStart = {std::filesystem::absolute(daemonBinary).lexically_normal().string()};
    unit.log = OrviaPaths::logsDir(dirs) / "orviad.log";
    unit.wantedBy = "default.target";
    return unit;
}

void install(const std::filesystem::path& daemonBinary, const Options& options) {
    const auto file = OrviaPaths::launchAgentPlist(options.dirs);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) throw fileFailure(error.value(), "cannot create", file.parent_path());
    const std::string text = unit(daemonBinary, options.dirs).render();

    const std::string name = unitName(options.dirs);
    systemctl(options, {"disable", "--now", name}, false);
    AtomicFile::write(file, text, 0644);
    systemctl(options, {"daemon-reload"}, true);
    systemctl(options, {"enable", "--now", name}, true);
}

void uninstall(const Options& options) {
    systemctl(options, {"disable", "--now", unitName(options.dirs)}, false);
    std::error_code ignored;
    std::filesystem::remove(OrviaPaths::launchAgentPlist(options.dirs), ignored);
}

void restart(const Options& options) { systemctl(options, {"restart", unitName(options.dirs)}, true); }

bool isInstalled(const OrviaPaths::UserDirs& dirs) {
    std::error_code ignored;
    return std::filesystem::exists(OrviaPaths::launchAgentPlist(dirs), ignored);
}

} // namespace orvia::DaemonInstaller
