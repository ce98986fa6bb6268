#include "OrviaFiles/FileAppend.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaFiles/FileFailure.hpp"

namespace orvia::FileAppend {

FileDescriptor open(const std::filesystem::path& path, mode_t mode, const FileJudge& judge) {
    // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader.
    FileDescriptor fd =
        openJudged(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode & 07777, judge);
    // ENXIO: a FIFO (or socket, or device) with no one at the other end.
    if (fd.get() < 0) throw errno == ENXIO ? fileFailure(EINVAL, "not a regular file:", path) : fileFailure(errno, "cannot open", path);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw fileFailure(errno, "cannot inspect", path);
    if (!S_ISREG(info.st_mode)) throw fileFailure(EINVAL, "not a regular file:", path);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throw fileFailure(errno, "cannot open", path);
    return fd;
}

void append(const std::filesystem::path& path, std::string_view bytes, mode_t mode, const FileJudge& judge) {
    FileDescriptor fd = open(path, mode, judge);

    while (!bytes.empty()) {
        ssize_t count = ::write(fd.get(), bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throw fileFailure(errno, "cannot write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    if (::close(fd.release()) != 0) throw fileFailure(errno, "cannot close", path);
}

bool endsMidLine(const std::filesystem::path& path, const FileJudge& judge) {
    FileDescriptor fd = openJudged(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0, judge);
    if (fd.get() < 0) {
        if (errno == ENOENT) return false;
        throw fileFailure(errno, "cannot open", path);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw fileFailure(errno, "cannot inspect", path);
    if (!S_ISREG(info.st_mode)) throw fileFailure(EINVAL, "not a regular file:", path);
    if (info.st_size == 0) return false;
    char last = 0;
    ssize_t count;
    do count = ::pread(fd.get(), &last, 1, info.st_size - 1);
    while (count < 0 && errno == EINTR);
    if (count < 0) throw fileFailure(errno, "cannot read", path);
    return count == 1 && last != '\n';
}

} // namespace orvia::FileAppend
