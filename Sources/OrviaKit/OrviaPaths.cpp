#include "OrviaKit/OrviaPaths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace orvia::OrviaPaths {

namespace {

/// Creates every missing directory of `directory` with exactly 0700 (mkdir
/// alone would let the umask take bits away). Existing ones keep their
/// permissions; failures are left for the caller's first use to report.
void createPrivateDirectories(const Path& directory) {
    Path current;
    for (const auto& component : directory) {
        current /= component;
        if (::mkdir(current.c_str(), 0700) == 0) ::chmod(current.c_str(), 0700);
    }
}

bool isExecutableFile(const Path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

Path passwdHome() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

} // namespace

Path home() {
    const char* variable = std::getenv("HOME");
    if (variable && *variable) return variable;
    return passwdHome();
}

Path supportDir(const Path& homeDir) {
    Path directory = homeDir / "Library/Application Support/Orvia";
    createPrivateDirectories(directory);
    return directory;
}

Path config(const Path& homeDir) { return supportDir(homeDir) / "config.json"; }

Path state(const Path& homeDir) { return supportDir(homeDir) / "state.json"; }

Path journal(const Path& homeDir) { return supportDir(homeDir) / "journal.jsonl"; }

std::string daemonSocket(const Path& homeDir) { return (supportDir(homeDir) / "orviad.sock").string(); }

Path resumeScripts(const Path& homeDir) { return supportDir(homeDir) / "resume"; }

Path logsDir(const Path& homeDir) {
    Path directory = homeDir / "Library/Logs/Orvia";
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    return directory;
}

Path launchAgentPlist(const Path& homeDir) { return homeDir / "Library/LaunchAgents/com.orvia.daemon.plist"; }

Path installDir(const Path& homeDir) { return homeDir / ".orvia/bin"; }

Path executableDir() {
    // The kernel's record of the running image, links already resolved;
    // argument 0 may be a bare name or a link.
    std::error_code error;
    Path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path();
}

Path sibling(const std::string& name, const Path& executableDirectory, const Path& installDirectory) {
    const std::array candidates{
        executableDirectory / name,
        installDirectory / name,
        (executableDirectory / "../Resources/bin" / name).lexically_normal(),
        (executableDirectory / "../Helpers" / name).lexically_normal(),
    };
    for (const auto& candidate : candidates)
        if (isExecutableFile(candidate)) return candidate;
    return candidates.front();
}

} // namespace orvia::OrviaPaths
