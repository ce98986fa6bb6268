#include "OrviaKit/TrustRule.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace orvia {

namespace {

std::string modeText(const struct stat& info) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
    return mode;
}

std::string refusal(const std::filesystem::path& path) { return "will not use " + path.string(); }

std::string errorText(int code) { return std::error_code(code, std::generic_category()).message(); }

} // namespace

TrustRule::TrustRule(uid_t user, AccountDatabase accounts) : user_(user), accounts_(std::move(accounts)) {}

bool TrustRule::othersCanWrite(const struct stat& info) const {
    if ((info.st_mode & S_IWOTH) != 0) return true;
    // Ubuntu's umask 002 leaves the user's own folders group-writable, for a
    // group that holds no one else.
    return (info.st_mode & S_IWGRP) != 0 && !accounts_.isPrivateGroup(info.st_gid, user_);
}

std::optional<std::string> TrustRule::distrustEntry(const Path& path, const struct stat& info) const {
    if (S_ISLNK(info.st_mode)) return refusal(path) + ": it is a symbolic link";
    if (!ownerTrusted(info)) return refusal(path) + ": it belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    if (othersCanWrite(info)) return refusal(path) + ": other users can write to it (mode " + modeText(info) + ")";
    return std::nullopt;
}

std::optional<std::string> TrustRule::distrustAbove(const Path& path, const Path& folder, const struct stat& info) const {
    if (!ownerTrusted(info))
        return refusal(path) + ": the folder " + folder.string() + " above it belongs to another user (uid " +
               std::to_string(info.st_uid) + ")";
    // With the sticky bit only an entry's owner (and the folder's) may
    // rename or remove it.
    if (othersCanWrite(info) && (info.st_mode & S_ISVTX) == 0)
        return refusal(path) + ": other users can write to the folder " + folder.string() + " above it (mode " +
               modeText(info) + ")";
    return std::nullopt;
}

std::optional<std::string> TrustRule::distrustFoldersAbove(const Path& path, const Path& below) const {
    for (Path folder = below.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0)
            return refusal(path) + ": cannot read " + folder.string() + ": " + errorText(errno);
        if (auto why = distrustAbove(path, folder, info)) return why;
        if (folder == folder.root_path()) break;
    }
    return std::nullopt;
}

std::optional<std::string> TrustRule::distrustChains(const Path& path, const Path& real) const {
    const Path named = std::filesystem::absolute(path).lexically_normal();
    if (auto why = distrustFoldersAbove(path, named)) return why;
    // Through a link the folders above its target count too.
    if (!real.empty() && real != named) return distrustFoldersAbove(path, real);
    return std::nullopt;
}

std::optional<std::string> TrustRule::distrust(const Path& path, bool followLinks) const {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return refusal(path) + ": " + errorText(errno);
    if (S_ISLNK(info.st_mode) && !followLinks) return distrustEntry(path, info);
    if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) return refusal(path) + ": " + errorText(errno);
    if (auto why = distrustEntry(path, info)) return why;
    std::error_code error;
    const Path real = std::filesystem::canonical(path, error);
    if (error) return refusal(path) + ": " + error.message();
    return distrustChains(path, real);
}

std::optional<std::string> TrustRule::distrustOpen(int fd, const Path& path) const {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return refusal(path) + ": " + errorText(errno);
    if (auto why = distrustEntry(path, info)) return why;
    std::error_code error;
    const Path real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return distrustChains(path, error ? Path() : real);
}

std::optional<std::string> TrustRule::distrustProgram(const Path& path) const {
    if (auto why = distrust(path, true)) return why;
    std::error_code error;
    const Path real = std::filesystem::canonical(path, error);
    if (error) return refusal(path) + ": " + error.message();
    return distrust(real.parent_path(), false);
}

} // namespace orvia
