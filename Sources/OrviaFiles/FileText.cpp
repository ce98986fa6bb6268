#include "OrviaFiles/FileText.hpp"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaFiles/FileFailure.hpp"
#include "OrviaFiles/FileJudge.hpp"
#include "OrviaFiles/FileTooLargeError.hpp"

namespace orvia::FileText {

namespace {

/// `what` says how large the file is found.
[[noreturn]] void refuseTooLarge(const std::filesystem::path& path, const std::string& what, std::uintmax_t maxBytes) {
    throw FileTooLargeError("will not use " + path.string() + ": " + what + ", more than any real one (at most " +
                            std::to_string(maxBytes) + " bytes)");
}

// Nothing when no file is there (ENOENT, or ENOTDIR for a path that runs
// through a plain file); throws for every other failure.
std::optional<std::string> readAll(const std::filesystem::path& path, bool missingIsError, const FileJudge& judge = {},
                                   std::optional<std::uintmax_t> maxBytes = std::nullopt) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Judged before it is opened for reading: the judge also has its say on
    // a file this process may not read.
    FileDescriptor fd = judge ? openJudgedFirst(path, flags, judge) : openJudged(path, flags, 0, judge);
    if (fd.get() < 0) {
        int code = errno;
        if ((code == ENOENT || code == ENOTDIR) && !missingIsError) return std::nullopt;
        throw fileFailure(code, "cannot open", path);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw fileFailure(errno, "cannot inspect", path);
    if (!S_ISREG(info.st_mode)) throw fileFailure(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "not a regular file:", path);
    if (maxBytes && static_cast<std::uintmax_t>(info.st_size) > *maxBytes)
        refuseTooLarge(path, "it is " + std::to_string(info.st_size) + " bytes", *maxBytes);

    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw fileFailure(errno, "cannot read", path);
        }
        if (count == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
        // It grew since it was measured.
        if (maxBytes && bytes.size() > *maxBytes) refuseTooLarge(path, "it grew while read", *maxBytes);
    }
    return bytes;
}

} // namespace

std::string read(const std::filesystem::path& path) {
    return *readAll(path, true);
}

std::optional<std::string> readIfPresent(const std::filesystem::path& path) {
    return readAll(path, false);
}

std::optional<std::string> readIfPresent(const std::filesystem::path& path, const FileJudge& judge,
                                         std::uintmax_t maxBytes) {
    return readAll(path, false, judge, maxBytes);
}

} // namespace orvia::FileText
