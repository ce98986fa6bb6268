#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "OrviaKit/TrustRule.hpp"

namespace orvia {

/// Every file, directory, socket and service label of the system, so that all
/// programs agree on them. Per-user locations follow the freedesktop base
/// directories: configuration under $XDG_CONFIG_HOME/orvia, the service's
/// files and logs under $XDG_STATE_HOME/orvia, the socket under
/// $XDG_RUNTIME_DIR/orvia. They are computed anew on each call from the
/// user's folders, `UserDirs::current()` unless the caller (or a test) names
/// other ones.
///
/// A folder is used only when it is the user's own by the `TrustRule`. An
/// untrusted runtime folder is passed over as if unset; an untrusted
/// configuration or state folder is refused with `UntrustedFolderError`,
/// since the files in it hold the user's settings, the bot token and the
/// service's records.
namespace OrviaPaths {

using Path = std::filesystem::path;

/// `HOME`, or the user's passwd entry when it is unset or empty.
Path home();

/// The folders the per-user locations hang off.
struct UserDirs {
    Path home;
    /// $XDG_CONFIG_HOME, default home/.config.
    Path configHome;
    /// $XDG_STATE_HOME, default home/.local/state.
    Path stateHome;
    /// $XDG_RUNTIME_DIR; else /run/user/<uid>; each only when it is the
    /// user's own folder (an $XDG_RUNTIME_DIR not there yet counts, as the
    /// service makes it private), and so is the "orvia" folder in it if there
    /// is one; else empty (the service's socket then lies in `supportDir`).
    Path runtimeDir;

    /// This process's folders, from HOME and the three XDG variables. A
    /// variable that is unset, empty or not an absolute path is ignored, as
    /// the freedesktop rules say.
    static UserDirs current();
    /// The folders a program started with `environment` uses; `runUser` is
    /// where the per-user runtime folders lie when XDG_RUNTIME_DIR is unset;
    /// `rule` judges the runtime folder.
    static UserDirs from(const std::map<std::string, std::string>& environment, const Path& runUser = "/run/user",
                         const TrustRule& rule = TrustRule());

    /// Everything inside `home`: home/.config, home/.local/state and
    /// home/.run, so a temporary home keeps a program off the user's real
    /// folders once it runs with `environment()`.
    static UserDirs inside(const Path& home);

    /// HOME and the three XDG variables that make a program use these folders;
    /// XDG_RUNTIME_DIR empty when there is no runtime folder, so a program
    /// started with them inherits no runtime folder that was passed over.
    std::map<std::string, std::string> environment() const;

    bool operator==(const UserDirs&) const = default;
};

/// A configuration or state folder that is not the user's own.
class UntrustedFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Why `folder` is not the user's own by the `TrustRule`, in words; nothing
/// when it is, or when it is not there. `followLinks`: judge what a symbolic
/// link points to (a home's ~/.config may be a link into a dotfiles folder);
/// else a link is not trusted.
std::optional<std::string> distrust(const Path& folder, bool followLinks, const TrustRule& rule = TrustRule());

/// Why the configuration or state folders of `dirs` (or the orvia folders
/// in them) would be refused, when they are there; nothing is created.
std::optional<std::string> refusedFolder(const UserDirs& dirs = UserDirs::current());

/// Why `base`, a configuration or state folder, or the "orvia" folder in it
/// would be refused, as a start refuses them: each, links followed, with
/// every folder above it. Nothing when they pass or are not there.
std::optional<std::string> refusedOwnFolder(const Path& base);

/// A symbolic link on the way to the configuration or state folder of
/// `dirs` that leads nowhere yet (to a disk mounted a moment after log-in,
/// say): no folder can be made through it until its target is there.
/// Nothing when every link on the way leads somewhere.
std::optional<Path> awaitedLink(const UserDirs& dirs = UserDirs::current());

/// stateHome/orvia: the service's files (state, journal, resume scripts,
/// helper staging). Created, with every missing parent, with permissions
/// 0700 on each call. An existing directory is left as it is; a failure to
/// create is ignored and the location returned all the same. Throws
/// `UntrustedFolderError` when stateHome or stateHome/orvia is not the
/// user's own.
Path supportDir(const UserDirs& dirs = UserDirs::current());
/// configHome/orvia/config.json; its folder is created and checked like
/// `supportDir` (the file holds the bot token).
Path config(const UserDirs& dirs = UserDirs::current());
/// supportDir/state.json: the service's store of frozen processes.
Path state(const UserDirs& dirs = UserDirs::current());
/// supportDir/runs.json: the runs the service holds open, which its next
/// start takes up.
Path openRuns(const UserDirs& dirs = UserDirs::current());
/// supportDir/journal.jsonl
Path journal(const UserDirs& dirs = UserDirs::current());
/// runtimeDir/orvia/orviad.sock, its folder created like `supportDir`; with
/// no runtime folder, or one that turns out not to be the user's once made,
/// supportDir/orviad.sock. As a path string. Where the service listens.
std::string daemonSocket(const UserDirs& dirs = UserDirs::current());
/// The same path with nothing created: where a client connects first. A
/// missing folder means no service to reach, and the hook, which runs on
/// every agent event, leaves the user's folders as they are.
std::string daemonSocketPath(const UserDirs& dirs = UserDirs::current());
/// supportDir/orviad.sock, nothing created: the service's socket when it
/// listens there, else a symbolic link to wherever it listens. A client whose
/// own socket path finds no service (its XDG_RUNTIME_DIR differs from the
/// service's) tries this one, so one service is found whatever either side's
/// runtime folder.
std::string daemonSocketLink(const UserDirs& dirs = UserDirs::current());
/// supportDir/orviad.lock: one service per user. It lies with the state
/// files, which every start of the user's service shares, never with the
/// socket, whose folder depends on XDG_RUNTIME_DIR.
Path instanceLock(const UserDirs& dirs = UserDirs::current());
/// supportDir/resume; itself not created (`privateFolder` does, where it is used).
Path resumeScripts(const UserDirs& dirs = UserDirs::current());
/// `folder`, a folder of the user's own such as `resumeScripts`, made with
/// its missing parents owner-only (0700) as `supportDir` is. Throws
/// `UntrustedFolderError` when a folder above it is not the user's own, or
/// when it is a link or not the user's own itself, then naming it, why and
/// what to run.
Path privateFolder(const Path& folder, const TrustRule& rule = TrustRule());
/// The logs live with the service's other files: `supportDir`.
Path logsDir(const UserDirs& dirs = UserDirs::current());
/// logsDir/orviad.log: the service's output, appended.
Path daemonLog(const UserDirs& dirs = UserDirs::current());
/// The same path with nothing created or checked: where a client reads it.
Path daemonLogPath(const UserDirs& dirs = UserDirs::current());
/// configHome/systemd/user/orviad.service: the service's systemd user unit.
Path daemonUnitFile(const UserDirs& dirs = UserDirs::current());
/// home/.orvia/bin, where `orvia`, `orviad` and `orvia-helper` are installed; not created.
Path installDir(const UserDirs& dirs = UserDirs::current());

/// The directory of the running executable, symbolic links resolved.
Path executableDir();

/// Where the companion executable `name` was looked for.
struct SiblingSearch {
    /// The program that passed the trust rule; nothing when none did.
    std::optional<Path> program;
    /// One line for each candidate there that failed the trust rule: "passed
    /// over <path>: will not use …".
    std::vector<std::string> skipped;
};

/// The first executable file of executableDir/name, installDir/name and
/// executableDir/../libexec/orvia/name that passes the trust rule for
/// programs (`TrustRule::distrustProgram`); a candidate that fails, or a
/// file there that cannot be run (not executable: what mends it), is skipped
/// and named in `skipped`, never used.
SiblingSearch findSibling(const std::string& name, const Path& executableDirectory = executableDir(),
                          const Path& installDirectory = installDir(), const TrustRule& rule = TrustRule());
/// The program of `findSibling`, when one passed.
std::optional<Path> sibling(const std::string& name, const Path& executableDirectory = executableDir(),
                            const Path& installDirectory = installDir());

/// A fixed system path (one of those below) as it lies under `root`, the
/// machine's root or a test's fake tree.
Path underRoot(const Path& root, std::string_view path);

inline constexpr std::string_view daemonLabel = "com.orvia.daemon";
inline constexpr std::string_view helperLabel = "com.orvia.helper";
inline constexpr std::string_view helperSocket = "/run/orvia-helper.sock";
inline constexpr std::string_view helperBinary = "/usr/local/libexec/orvia/orvia-helper";
/// The helper's systemd system unit; its presence means the helper is installed.
inline constexpr std::string_view helperUnitFile = "/etc/systemd/system/orvia-helper.service";
inline constexpr std::string_view helperStateDir = "/var/lib/orvia";
/// The helper's apt drop-in that defers unattended upgrades. apt reads the
/// folder in name order, so the name sorts after every ordinary one: only
/// apt.conf itself or a later "zz…" file can win over it.
inline constexpr std::string_view aptDropIn = "/etc/apt/apt.conf.d/zz-orvia-defer-updates";
/// The drop-in's earlier name, removed wherever the drop-in is.
inline constexpr std::string_view formerAptDropIn = "/etc/apt/apt.conf.d/99orvia-defer-updates";

} // namespace OrviaPaths

} // namespace orvia
