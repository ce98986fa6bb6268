#include "OrviaKit/OrviaPaths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace orvia::OrviaPaths {

namespace {

constexpr const char* homeVariable = "HOME";
constexpr const char* configVariable = "XDG_CONFIG_HOME";
constexpr const char* stateVariable = "XDG_STATE_HOME";
constexpr const char* runtimeVariable = "XDG_RUNTIME_DIR";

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

Path privateDirectory(const Path& directory) {
    createPrivateDirectories(directory);
    return directory;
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

const std::string* valueOf(const std::map<std::string, std::string>& environment, const char* name) {
    auto found = environment.find(name);
    return found == environment.end() ? nullptr : &found->second;
}

/// The variable's folder; nothing when it is unset, empty or relative.
std::optional<Path> baseDirectory(const std::map<std::string, std::string>& environment, const char* name) {
    const std::string* value = valueOf(environment, name);
    if (value && Path(*value).is_absolute()) return Path(*value);
    return std::nullopt;
}

/// runUser/<uid> when it is a folder (not a link) that the user owns:
/// another user's folder there must never receive our socket.
Path ownRuntimeFolder(const Path& runUser) {
    const Path folder = runUser / std::to_string(::getuid());
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()) return folder;
    return {};
}

// The folders of the service's files and of its socket, not created.
Path supportFolder(const UserDirs& dirs) { return dirs.stateHome / "orvia"; }

Path socketFolder(const UserDirs& dirs) { return dirs.runtimeDir.empty() ? supportFolder(dirs) : dirs.runtimeDir / "orvia"; }

} // namespace

Path home() {
    const char* variable = std::getenv(homeVariable);
    if (variable && *variable) return variable;
    return passwdHome();
}

UserDirs UserDirs::inside(const Path& homeDir) {
    return {homeDir, homeDir / ".config", homeDir / ".local/state", homeDir / ".run"};
}

UserDirs UserDirs::current() {
    std::map<std::string, std::string> environment;
    for (const char* name : {homeVariable, configVariable, stateVariable, runtimeVariable})
        if (const char* value = std::getenv(name)) environment[name] = value;
    return from(environment);
}

UserDirs UserDirs::from(const std::map<std::string, std::string>& environment, const Path& runUser) {
    UserDirs dirs;
    const std::string* homeValue = valueOf(environment, homeVariable);
    dirs.home = homeValue && !homeValue->empty() ? Path(*homeValue) : passwdHome();
    dirs.configHome = baseDirectory(environment, configVariable).value_or(dirs.home / ".config");
    dirs.stateHome = baseDirectory(environment, stateVariable).value_or(dirs.home / ".local/state");
    // The fallback costs system calls: look only when the variable gives no folder.
    auto runtime = baseDirectory(environment, runtimeVariable);
    dirs.runtimeDir = runtime ? std::move(*runtime) : ownRuntimeFolder(runUser);
    return dirs;
}

std::map<std::string, std::string> UserDirs::environment() const {
    std::map<std::string, std::string> environment{
        {homeVariable, home.string()}, {configVariable, configHome.string()}, {stateVariable, stateHome.string()}};
    if (!runtimeDir.empty()) environment[runtimeVariable] = runtimeDir.string();
    return environment;
}

Path supportDir(const UserDirs& dirs) { return privateDirectory(supportFolder(dirs)); }

Path config(const UserDirs& dirs) { return privateDirectory(dirs.configHome / "orvia") / "config.json"; }

Path state(const UserDirs& dirs) { return supportDir(dirs) / "state.json"; }

Path journal(const UserDirs& dirs) { return supportDir(dirs) / "journal.jsonl"; }

std::string daemonSocket(const UserDirs& dirs) { return (privateDirectory(socketFolder(dirs)) / "orviad.sock").string(); }

std::string daemonSocketPath(const UserDirs& dirs) { return (socketFolder(dirs) / "orviad.sock").string(); }

Path resumeScripts(const UserDirs& dirs) { return supportDir(dirs) / "resume"; }

Path logsDir(const UserDirs& dirs) { return supportDir(dirs); }

Path launchAgentPlist(const UserDirs& dirs) { return dirs.configHome / "systemd/user/orviad.service"; }

Path installDir(const UserDirs& dirs) { return dirs.home / ".orvia/bin"; }

Path executableDir() {
    // The kernel's record of the running image, links already resolved;
    // argument 0 may be a bare name or a link.
    std::error_code error;
    Path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path();
}

Path underRoot(const Path& root, std::string_view path) { return root / Path(path).relative_path(); }

Path sibling(const std::string& name, const Path& executableDirectory, const Path& installDirectory) {
    const std::array candidates{
        executableDirectory / name,
        installDirectory / name,
        (executableDirectory / "../Resources/bin" / name).lexically_normal(),
        (executableDirectory / "../Helpers" / name).lexically_normal(),
        (executableDirectory / "../libexec/orvia" / name).lexically_normal(),
    };
    for (const auto& candidate : candidates)
        if (isExecutableFile(candidate)) return candidate;
    return candidates.front();
}

} // namespace orvia::OrviaPaths
