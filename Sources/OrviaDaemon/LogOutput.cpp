#include "OrviaDaemon/LogOutput.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <memory>
#include <mutex>
#include <system_error>

#include "OrviaDaemon/Journal.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaFiles/FileAppend.hpp"
#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaFiles/FileJudge.hpp"
#include "OrviaFiles/FileRotation.hpp"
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

/// The log file the service writes, once opened.
struct OwnFile {
    std::filesystem::path path;
    FileJudge judge;
    FileDescriptor fd;

    /// Moves a file above the bound aside and goes on in a new one; where
    /// either generation is refused, or no new file can be made, the lines
    /// go on into the file as it is.
    void rotateIfNeeded() {
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0 || static_cast<std::uintmax_t>(info.st_size) <= Journal::rotationBound) return;
        try {
            if (FileRotation::rotateIfAbove(path, Journal::rotationBound, judge)) fd = FileAppend::open(path, 0600, judge);
        } catch (const std::exception&) {
        }
    }
};

std::mutex ownFileLock;
std::shared_ptr<OwnFile> ownFile;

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

std::optional<std::string> writeToOwnFile(const std::filesystem::path& logFile, const TrustRule& rule) {
    auto refusal = keepToOwnFile(logFile, rule);
    auto file = std::make_shared<OwnFile>(OwnFile{.path = logFile, .judge = rule.fileJudge(), .fd = {}});
    try {
        file->fd = FileAppend::open(logFile, 0600, file->judge);
    } catch (const UntrustedFileError& refused) {
        return refusal ? refusal : std::string(refused.what()) + "; nothing is written to it";
    } catch (const std::system_error& error) {
        return std::string(error.what()) + "; nothing is written to it";
    }
    {
        std::lock_guard guard(ownFileLock);
        ownFile = file;
    }
    Log::setSink([file](std::string_view line) {
        file->rotateIfNeeded();
        Log::writeAll(file->fd.get(), line);
    });
    return std::nullopt;
}

void alsoOnStandardOutput(std::string_view line) {
    std::shared_ptr<OwnFile> file;
    {
        std::lock_guard guard(ownFileLock);
        file = ownFile;
    }
    // Without its own file the log is standard output already.
    if (!file) return;
    struct stat output {}, log {};
    if (::fstat(STDOUT_FILENO, &output) != 0) return;
    if (::fstat(file->fd.get(), &log) == 0 && sameFile(output, log)) return;
    std::string whole(line);
    whole += '\n';
    Log::writeAll(STDOUT_FILENO, whole);
}

} // namespace orvia::LogOutput
