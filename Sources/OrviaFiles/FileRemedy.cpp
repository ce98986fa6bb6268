#include "OrviaFiles/FileRemedy.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace orvia::FileRemedy {

namespace {

std::string errorText(int code) { return std::error_code(code, std::generic_category()).message(); }

} // namespace

std::optional<std::filesystem::path> nonFolderAbove(const std::filesystem::path& file) {
    for (auto folder = file.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0) {
            if (errno == ENOTDIR) continue;
            return std::nullopt;
        }
        if (S_ISDIR(info.st_mode)) return std::nullopt;
        return folder;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> readOnlyPlace(const std::filesystem::path& file) {
    for (auto place = file; !place.empty(); place = place.parent_path()) {
        struct statvfs info {};
        if (::statvfs(place.c_str(), &info) == 0) {
            if (info.f_flag & ST_RDONLY) return place;
            return std::nullopt;
        }
        if (errno != ENOENT || !place.has_relative_path()) return std::nullopt;
    }
    return std::nullopt;
}

std::string cause(const std::filesystem::path& file, int code) {
    const std::string path = file.string();
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return "a folder is in its place; run `rm -r " + path + "`";
        if (S_ISLNK(info.st_mode)) return "it is a symbolic link; remove the link";
        if (!S_ISREG(info.st_mode)) return "it is not a regular file; run `rm " + path + "`";
        if (code == EACCES || code == EPERM) {
            const std::string denied = errorText(code) + ": ";
            if (info.st_uid != ::geteuid())
                return denied +
                       (info.st_uid == 0 ? "it belongs to root"
                                         : "it belongs to another user (uid " + std::to_string(info.st_uid) + ")") +
                       "; run `sudo chown $USER " + path + "`";
            // The user's own file, which its mode keeps from them; with both
            // bits there, only the folder can be what denies (a replace).
            if ((info.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR)) {
                char mode[8];
                std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
                return denied + "its mode is " + mode + "; run `chmod 600 " + path + "`";
            }
        }
    }
    const std::string text = errorText(code);
    if (code == ENOTDIR)
        if (const auto blocker = nonFolderAbove(file))
            return text + ": " + blocker->string() + " is not a folder; run `rm " + blocker->string() + "`";
    // A missing file on a read-only disk is one that could not be made.
    if (code == EROFS || code == ENOENT)
        if (const auto place = readOnlyPlace(file))
            return errorText(EROFS) + ": " + place->string() + " is read-only; make its disk writable";
    switch (code) {
    case EACCES:
    case EPERM:
        return text + ": its folder is closed to the service; run `chmod u+rwx " + file.parent_path().string() + "`";
    case ENOSPC:
    case EDQUOT: return text + "; free some space on its disk";
    default: return text;
    }
}

} // namespace orvia::FileRemedy
