#include "OrviaDaemon/LogOutput.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaFiles/FileJudge.hpp"
#include "OrviaKit/UntrustedFileError.hpp"

namespace orvia::LogOutput {

namespace {

bool isFile(int fd, struct stat& info) { return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

/// The name the kernel gives the file open as `fd`.
std::filesystem::path nameOf(int fd) {
    std::error_code error;
    auto name = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? std::filesystem::path("/proc/self/fd/" + std::to_string(fd)) : name;
}

void silence(int fd) {
    FileDescriptor null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (null.get() < 0) return;
    while (::dup2(null.get(), fd) < 0 && errno == EINTR) {
    }
}

} // namespace

std::optional<std::string> keepToOwnFile(const std::filesystem::path& logFile, const TrustRule& rule, int output,
                                         int errors) {
    std::optional<std::string> refusal;
    try {
        openJudged(logFile, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0, rule.fileJudge());
    } catch (const UntrustedFileError& refused) {
        refusal = refused.what();
    }
    // What a link at the log's place leads to, when anything.
    struct stat behind {};
    const bool refusedIsThere = refusal && ::stat(logFile.c_str(), &behind) == 0;
    for (int fd : {output, errors}) {
        struct stat info {};
        if (!isFile(fd, info)) continue;
        std::optional<std::string> why;
        if (refusedIsThere && sameFile(info, behind)) why = refusal;
        else why = rule.distrustOpenFile(fd, nameOf(fd));
        if (!why) continue;
        if (!refusal) refusal = why;
        silence(fd);
    }
    if (!refusal) return std::nullopt;
    return *refusal + "; nothing is written to it";
}

} // namespace orvia::LogOutput
