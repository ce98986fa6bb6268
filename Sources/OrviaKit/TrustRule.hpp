#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrviaFiles/FileJudge.hpp"
#include "OrviaKit/AccessControlList.hpp"
#include "OrviaKit/AccountDatabase.hpp"
#include "OrviaKit/UserNamespace.hpp"

namespace orvia {

/// The one rule for every folder and program the user's processes rely on
/// (the configuration, state and runtime folders, the folder holding a
/// socket, the companion programs, the helper before root installs it): it
/// is owned by the user or root and no one else can write it, where a group
/// that may write counts as the user's only when it is the user's own
/// private group; every folder above it, and every folder holding a link on
/// the way to it, may be writable by others only with the sticky bit, so no
/// one else can swap it for their own. Write access is judged as the kernel
/// grants it: the mode, and an ACL's entries under its mask (an entry for
/// root or the root group grants no one else anything). In a user
/// namespace a folder above owned by the overflow uid counts as root's when
/// no one can write it.
///
/// Every answer is why not, in words ("will not use <path>: …"), or nothing
/// when the path is to be trusted.
///
/// Each answer reads the folders afresh, unless the rule is `remembering`.
class TrustRule {
public:
    using Path = std::filesystem::path;
    /// The overflow uid when the process runs in a user namespace.
    using NamespaceOwner = std::function<std::optional<uid_t>()>;

    explicit TrustRule(uid_t user = ::geteuid(), AccountDatabase accounts = AccountDatabase::files(),
                       NamespaceOwner unmappedOwner = [] { return UserNamespace::unmappedOwner(); });

    /// What the status `info` of `path` itself, and its ACL, say against it.
    std::optional<std::string> distrustEntry(const Path& path, const struct stat& info,
                                             const std::optional<AccessControlList>& acl = std::nullopt) const;
    /// What the status `info` of `folder`, a folder above `path`, and its ACL, say against `path`.
    std::optional<std::string> distrustAbove(const Path& path, const Path& folder, const struct stat& info,
                                             const std::optional<AccessControlList>& acl = std::nullopt) const;

    /// `path` and every folder above it, as named now, each link on the way
    /// with the folders holding it. `followLinks`: judge what a symbolic link
    /// at `path` points to; else a link there is not trusted. A path that is
    /// not there is not trusted.
    std::optional<std::string> distrust(const Path& path, bool followLinks) const;

    /// A folder held open as `fd` (O_PATH will do), reached at `path`: the
    /// open folder itself, so what is used is what was checked, the folders
    /// above where it is, and the links on the way along `path`.
    std::optional<std::string> distrustOpen(int fd, const Path& path) const;

    /// A file in one of the user's own folders, opened as `fd` at `path`
    /// without following a link (a link there opened as itself, O_PATH): it
    /// is no link, is the user's or root's, and no one else can write it;
    /// when it is a file for secrets, no one else can read it either. The open
    /// file is judged, so what is used is what was checked; its folder is
    /// judged where its path is formed. Each answer says what to run.
    std::optional<std::string> distrustOpenFile(int fd, const Path& path, bool secret = false) const;
    /// The same for a lock file: no one else may read it either, since an
    /// open for reading is all it takes to hold its lock.
    std::optional<std::string> distrustOpenLock(int fd, const Path& path) const;
    /// Whether anyone but the user can read or write the file opened as `fd`
    /// (O_PATH will do), the user's or root's own regular file, by its mode
    /// or ACL: what it holds may be known to them. False for anything else,
    /// and when its ACL cannot be read.
    bool othersReachOpenFile(int fd) const;
    /// For the file primitives: refuses what `distrustOpenFile` refuses
    /// (no secret asked), with `UntrustedFileError`.
    FileJudge fileJudge() const;
    /// The same with `distrustOpenLock`.
    FileJudge lockJudge() const;

    /// A program file: itself (a link judged by its target) and its folder
    /// as entries, whatever sticky bit, and the folders above them.
    std::optional<std::string> distrustProgram(const Path& path) const;

    /// This rule, remembering what its answers read of the folders above,
    /// the links on the way and the account files, so that several answers
    /// read each once: for one task (a hook's exchange), never longer, since
    /// folders change.
    TrustRule remembering() const;

    uid_t user() const { return user_; }

private:
    struct Memory;
    class Judge;

    uid_t user_;
    AccountDatabase accounts_;
    NamespaceOwner namespaceOwner_;
    /// What a remembering rule and its copies have read; none otherwise.
    std::shared_ptr<Memory> memory_;
};

} // namespace orvia
