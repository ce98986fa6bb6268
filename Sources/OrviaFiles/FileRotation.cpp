#include "OrviaFiles/FileRotation.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaFiles/FileFailure.hpp"

namespace orvia::FileRotation {

std::filesystem::path olderGeneration(const std::filesystem::path& path) {
    auto older = path;
    older += ".1";
    return older;
}

namespace {

/// The status of the file at `path`, opened as itself (O_PATH, never
/// through a link) and judged; false when nothing is there.
bool judgedStatus(const std::filesystem::path& path, const FileJudge& judge, struct stat& info) {
    const FileDescriptor fd = openJudged(path, O_PATH | O_CLOEXEC, 0, judge);
    return fd.get() >= 0 && ::fstat(fd.get(), &info) == 0;
}

} // namespace

bool rotateIfAbove(const std::filesystem::path& path, std::uintmax_t bound, const FileJudge& judge) {
    if (judge) {
        struct stat current {}, older {};
        if (!judgedStatus(path, judge, current) || !S_ISREG(current.st_mode) ||
            static_cast<std::uintmax_t>(current.st_size) <= bound)
            return false;
        const auto olderPath = olderGeneration(path);
        if (judgedStatus(olderPath, judge, older)) {
            if (!S_ISREG(older.st_mode) || ::unlink(olderPath.c_str()) != 0) return false;
        }
        return ::rename(path.c_str(), olderPath.c_str()) == 0;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size <= bound) return false;
    std::filesystem::remove(olderGeneration(path), error);
    std::filesystem::rename(path, olderGeneration(path), error);
    return !error;
}

bool moveAside(int fd, const std::filesystem::path& path, const FileJudge& judge) {
    struct stat open {}, current {}, older {};
    if (::fstat(fd, &open) != 0 || !judgedStatus(path, judge, current) || current.st_dev != open.st_dev ||
        current.st_ino != open.st_ino)
        return false;
    const auto olderPath = olderGeneration(path);
    if (judgedStatus(olderPath, judge, older)) {
        if (!S_ISREG(older.st_mode)) throw fileFailure(S_ISDIR(older.st_mode) ? EISDIR : EINVAL, "not a regular file:", olderPath);
        if (::unlink(olderPath.c_str()) != 0 && errno != ENOENT) throw fileFailure(errno, "cannot remove", olderPath);
    }
    if (::rename(path.c_str(), olderPath.c_str()) != 0) throw fileFailure(errno, "cannot move", path);
    return true;
}

bool rotateOutput(int fd, std::uintmax_t bound) {
    struct stat current {};
    if (::fstat(fd, &current) != 0 || !S_ISREG(current.st_mode) || static_cast<std::uintmax_t>(current.st_size) <= bound)
        return false;
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    struct stat named {};
    if (error || !path.is_absolute() || ::lstat(path.c_str(), &named) != 0 || named.st_dev != current.st_dev ||
        named.st_ino != current.st_ino)
        return false;
    if (!rotateIfAbove(path, bound)) return false;
    FileDescriptor fresh;
    do fresh = FileDescriptor(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                     current.st_mode & 07777));
    while (fresh.get() < 0 && errno == EINTR);
    // Without a new file the output goes on into the moved one.
    if (fresh.get() < 0) return true;
    // The umask may have narrowed the mode; another user's log keeps its owner.
    (void)::fchmod(fresh.get(), current.st_mode & 07777);
    if (current.st_uid != ::geteuid() || current.st_gid != ::getegid()) (void)::fchown(fresh.get(), current.st_uid, current.st_gid);
    while (::dup2(fresh.get(), fd) < 0 && errno == EINTR) {
    }
    return true;
}

} // namespace orvia::FileRotation
