#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "OrviaKit/AccountDatabase.hpp"

namespace orvia {

/// The one rule for every folder and program the user's processes rely on
/// (the configuration, state and runtime folders, the folder holding a
/// socket, the companion programs, the helper before root installs it): it
/// is owned by the user or root and no one else can write it, where a group
/// that may write counts as the user's only when it is the user's own
/// private group; every folder above it may be writable by others only with
/// the sticky bit, so no one else can swap it for their own.
///
/// Every answer is why not, in words ("will not use <path>: …"), or nothing
/// when the path is to be trusted.
class TrustRule {
public:
    using Path = std::filesystem::path;

    explicit TrustRule(uid_t user = ::geteuid(), AccountDatabase accounts = AccountDatabase::files());

    /// What the status `info` of `path` itself says against it.
    std::optional<std::string> distrustEntry(const Path& path, const struct stat& info) const;
    /// What the status `info` of `folder`, a folder above `path`, says against `path`.
    std::optional<std::string> distrustAbove(const Path& path, const Path& folder, const struct stat& info) const;

    /// `path` and every folder above it, as named now. `followLinks`: judge
    /// what a symbolic link at `path` points to (its own folders included);
    /// else a link is not trusted. A path that is not there is not trusted.
    std::optional<std::string> distrust(const Path& path, bool followLinks) const;

    /// A folder held open as `fd` (O_PATH will do), reached at `path`: the
    /// open folder itself, so what is used is what was checked, and the
    /// folders above `path`.
    std::optional<std::string> distrustOpen(int fd, const Path& path) const;

    /// A program file: itself (a link judged by its target) and its folder
    /// as entries, whatever sticky bit, and the folders above them.
    std::optional<std::string> distrustProgram(const Path& path) const;

    uid_t user() const { return user_; }

private:
    /// Whether anyone but the user can write through the mode and group of `info`.
    bool othersCanWrite(const struct stat& info) const;
    bool ownerTrusted(const struct stat& info) const { return info.st_uid == user_ || info.st_uid == 0; }
    /// Every folder above `below` (absolute, normal), judged for `path`.
    std::optional<std::string> distrustFoldersAbove(const Path& path, const Path& below) const;
    /// The folders above `path` as named, and above `real`, where it leads.
    std::optional<std::string> distrustChains(const Path& path, const Path& real) const;

    uid_t user_;
    AccountDatabase accounts_;
};

} // namespace orvia
