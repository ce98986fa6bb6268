#include "OrviaFiles/FileJudge.hpp"

#include <fcntl.h>

#include <cerrno>
#include <string>


namespace orvia {

namespace {

FileDescriptor openRetrying(const std::filesystem::path& path, int flags, mode_t mode) {
    FileDescriptor fd;
    do fd = FileDescriptor(::open(path.c_str(), flags, mode));
    while (fd.get() < 0 && errno == EINTR);
    return fd;
}

} // namespace

FileDescriptor openJudged(const std::filesystem::path& path, int flags, mode_t mode, const FileJudge& judge) {
    FileDescriptor fd = openRetrying(path, judge ? flags | O_NOFOLLOW : flags, mode);
    if (fd.get() < 0) {
        // O_NOFOLLOW met a link: the judge refuses it as what it is.
        if (judge && errno == ELOOP) {
            FileDescriptor link = openRetrying(path, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
            if (link.get() >= 0) judge(link.get(), path);
            errno = ELOOP;
        }
        return fd;
    }
    if (judge) judge(fd.get(), path);
    return fd;
}

FileDescriptor openJudgedFirst(const std::filesystem::path& path, int flags, const FileJudge& judge) {
    FileDescriptor at = openRetrying(path, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (at.get() < 0) return at;
    judge(at.get(), path);
    // The kernel's name for the judged file; it follows no name on the way.
    FileDescriptor fd = openRetrying("/proc/self/fd/" + std::to_string(at.get()), flags & ~O_NOFOLLOW, 0);
    // The file was there: a missing /proc is no missing file.
    if (fd.get() < 0 && (errno == ENOENT || errno == ENOTDIR)) errno = ENOSYS;
    return fd;
}

} // namespace orvia
