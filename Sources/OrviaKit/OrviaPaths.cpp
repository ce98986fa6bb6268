#include "OrviaKit/OrviaPaths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "OrviaFiles/FileRemedy.hpp"
#include "OrviaKit/TrustRule.hpp"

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

bool isExecutableFile(const Path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

bool isThere(const Path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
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

/// A runtime folder whose contents another user cannot replace: the folder
/// (not a link) and the "orvia" folder in it, where there is one, are the
/// user's own. `mustExist`: a folder not there yet does not count.
bool trustedRuntimeFolder(const Path& folder, bool mustExist, const TrustRule& rule = TrustRule()) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return !mustExist && (errno == ENOENT || errno == ENOTDIR);
    const Path own = folder / "orvia";
    return !rule.distrust(folder, false) && (!isThere(own) || !rule.distrust(own, false));
}

/// runUser/<uid> when it is the user's own folder: another user's folder
/// there must never receive our socket.
Path ownRuntimeFolder(const Path& runUser, const TrustRule& rule) {
    const Path folder = runUser / std::to_string(::getuid());
    return trustedRuntimeFolder(folder, true, rule) ? folder : Path();
}

// The folders of the service's files and of its socket, not created.
Path supportFolder(const UserDirs& dirs) { return dirs.stateHome / "orvia"; }

Path socketFolder(const UserDirs& dirs) { return dirs.runtimeDir.empty() ? supportFolder(dirs) : dirs.runtimeDir / "orvia"; }

/// `base` and base/orvia, made private where missing; throws when either is
/// not the user's own, and makes no orvia folder in a base that is not. A
/// link is judged by what it points to: the base folders are often links
/// into a dotfiles folder.
Path ownFolder(const Path& base) {
    createPrivateDirectories(base);
    if (auto why = distrust(base, true)) throw UntrustedFolderError(*why);
    const Path folder = base / "orvia";
    createPrivateDirectories(folder);
    if (auto why = distrust(folder, true)) throw UntrustedFolderError(*why);
    return folder;
}

} // namespace

std::optional<std::string> distrust(const Path& folder, bool followLinks, const TrustRule& rule) {
    if (!isThere(folder)) return std::nullopt;
    return rule.distrust(folder, followLinks);
}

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

UserDirs UserDirs::from(const std::map<std::string, std::string>& environment, const Path& runUser, const TrustRule& rule) {
    UserDirs dirs;
    const std::string* homeValue = valueOf(environment, homeVariable);
    dirs.home = homeValue && !homeValue->empty() ? Path(*homeValue) : passwdHome();
    dirs.configHome = baseDirectory(environment, configVariable).value_or(dirs.home / ".config");
    dirs.stateHome = baseDirectory(environment, stateVariable).value_or(dirs.home / ".local/state");
    // An untrusted XDG_RUNTIME_DIR is passed over as if unset: another user
    // who made it first would be handed the service's socket.
    auto runtime = baseDirectory(environment, runtimeVariable);
    dirs.runtimeDir =
        runtime && trustedRuntimeFolder(*runtime, false, rule) ? std::move(*runtime) : ownRuntimeFolder(runUser, rule);
    return dirs;
}

std::map<std::string, std::string> UserDirs::environment() const {
    std::map<std::string, std::string> environment{
        {homeVariable, home.string()}, {configVariable, configHome.string()}, {stateVariable, stateHome.string()}};
    // Set even when empty: a program started with these variables must not
    // inherit a runtime folder that was passed over (its "bus" included).
    environment[runtimeVariable] = runtimeDir.string();
    return environment;
}

std::optional<std::string> refusedFolder(const UserDirs& dirs) {
    for (const Path& base : {dirs.configHome, dirs.stateHome})
        if (auto why = refusedOwnFolder(base)) return why;
    return std::nullopt;
}

std::optional<std::string> refusedOwnFolder(const Path& base) {
    // The two share the folders above: each is read once.
    const TrustRule rule = TrustRule().remembering();
    for (const Path& folder : {base, base / "orvia"})
        if (auto why = distrust(folder, true, rule)) return why;
    return std::nullopt;
}

std::optional<Path> awaitedLink(const UserDirs& dirs) {
    for (const Path& base : {dirs.stateHome, dirs.configHome}) {
        Path current;
        for (const auto& component : base) {
            current /= component;
            struct stat info {};
            if (::lstat(current.c_str(), &info) != 0) break; // made when needed
            if (S_ISLNK(info.st_mode) && ::stat(current.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
                return current;
        }
    }
    return std::nullopt;
}

Path supportDir(const UserDirs& dirs) { return ownFolder(dirs.stateHome); }

Path config(const UserDirs& dirs) { return ownFolder(dirs.configHome) / "config.json"; }

Path state(const UserDirs& dirs) { return supportDir(dirs) / "state.json"; }

Path openRuns(const UserDirs& dirs) { return supportDir(dirs) / "runs.json"; }

Path journal(const UserDirs& dirs) { return supportDir(dirs) / "journal.jsonl"; }

std::string daemonSocket(const UserDirs& dirs) {
    if (!dirs.runtimeDir.empty()) {
        // Checked again once made: another user may have made it in between.
        // One that could not be made is no one's; binding there then fails
        // with the reason.
        createPrivateDirectories(socketFolder(dirs));
        if (trustedRuntimeFolder(dirs.runtimeDir, false)) return daemonSocketPath(dirs);
    }
    return (supportDir(dirs) / "orviad.sock").string();
}

std::string daemonSocketPath(const UserDirs& dirs) { return (socketFolder(dirs) / "orviad.sock").string(); }

std::string daemonSocketLink(const UserDirs& dirs) { return (supportFolder(dirs) / "orviad.sock").string(); }

Path instanceLock(const UserDirs& dirs) { return supportDir(dirs) / "orviad.lock"; }

Path resumeScripts(const UserDirs& dirs) { return supportDir(dirs) / "resume"; }

Path privateFolder(const Path& folder, const TrustRule& rule) {
    createPrivateDirectories(folder);
    if (auto why = rule.distrust(folder.parent_path(), true)) throw UntrustedFolderError(*why);
    auto why = rule.distrust(folder, false);
    if (!why) return folder;
    // Its folder passed: the fault is the folder's own.
    struct stat info {};
    std::string remedy = "; run `chmod 700 " + folder.string() + "`";
    if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        remedy = "; remove the link";
    else if (info.st_uid != rule.user() && info.st_uid != 0)
        remedy = "; remove it";
    throw UntrustedFolderError(*why + remedy);
}

Path logsDir(const UserDirs& dirs) { return supportDir(dirs); }

// The service's log, in the support folder.
constexpr const char* daemonLogName = "orviad.log";

Path daemonLog(const UserDirs& dirs) { return logsDir(dirs) / daemonLogName; }

Path daemonLogPath(const UserDirs& dirs) { return supportFolder(dirs) / daemonLogName; }

Path daemonUnitFile(const UserDirs& dirs) { return dirs.configHome / "systemd/user/orviad.service"; }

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

SiblingSearch findSibling(const std::string& name, const Path& executableDirectory, const Path& installDirectory,
                          const TrustRule& rule) {
    const std::array candidates{
        executableDirectory / name,
        installDirectory / name,
        (executableDirectory / "../libexec/orvia" / name).lexically_normal(),
    };
    SiblingSearch search;
    for (const auto& candidate : candidates) {
        if (!isExecutableFile(candidate)) {
            // There, but not to be run: said, so it is not taken for missing.
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error))
                search.skipped.push_back("passed over " + candidate.string() + ": " +
                                         FileRemedy::programCause(candidate).value_or("it cannot be run"));
            continue;
        }
        if (auto why = rule.distrustProgram(candidate)) {
            search.skipped.push_back("passed over " + candidate.string() + ": " + *why);
            continue;
        }
        search.program = candidate;
        break;
    }
    return search;
}

std::optional<Path> sibling(const std::string& name, const Path& executableDirectory, const Path& installDirectory) {
    return findSibling(name, executableDirectory, installDirectory).program;
}

} // namespace orvia::OrviaPaths
