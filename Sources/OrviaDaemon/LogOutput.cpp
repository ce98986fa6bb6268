#include "OrviaDaemon/LogOutput.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>

#include "OrviaDaemon/FileProblem.hpp"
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

/// What stops a move of `path` to its older generation: something other
/// than a file in the older one's place, else `path` itself.
std::filesystem::path moveBlocker(const std::filesystem::path& path) {
    const auto older = FileRotation::olderGeneration(path);
    struct stat info {};
    return ::lstat(older.c_str(), &info) == 0 && !S_ISREG(info.st_mode) ? older : path;
}

/// The log file the service writes, once opened.
struct OwnFile {
    std::filesystem::path path;
    FileJudge judge;
    FileDescriptor fd;
    /// Set once this copy holds the instance lock: only then is the file its own to move.
    std::atomic<bool> rotates = false;
    /// Why the file is not rotated, or not followed to its name, as last said.
    std::optional<std::string> problem;
    mutable std::mutex problemLock;

    /// Keeps the lines going to the file at `path` and that file within the
    /// journal's bound: a file above it is moved aside and the lines go on
    /// in a new one; a file moved away meanwhile is left, and the lines go
    /// on at its name. What stops either is said once, in the file as it is.
    /// Runs before each line, under the log's lock.
    void keepCurrent() {
        if (!rotates) return;
        std::optional<std::string> why;
        std::filesystem::path used = path;
        try {
            if (!atItsName()) {
                fd = FileAppend::open(path, 0600, judge);
            } else if (above()) {
                used = moveBlocker(path);
                if (FileRotation::moveAside(fd.get(), path, judge)) fd = FileAppend::open(path, 0600, judge);
            }
        } catch (const UntrustedFileError& refused) {
            why = std::string(refused.what()) + "; the log is not rotated";
        } catch (const std::system_error& error) {
            why = FileProblem::describe(used, error) + "; the log is not rotated";
        }
        note(why);
    }

    bool atItsName() const {
        struct stat open {}, named {};
        return ::fstat(fd.get(), &open) != 0 || (::lstat(path.c_str(), &named) == 0 && sameFile(open, named));
    }

    bool above() const {
        struct stat info {};
        return ::fstat(fd.get(), &info) == 0 && static_cast<std::uintmax_t>(info.st_size) > Journal::rotationBound;
    }

    void note(const std::optional<std::string>& why) {
        {
            std::lock_guard guard(problemLock);
            if (problem == why) return;
            problem = why;
        }
        if (why) Log::writeAll(fd.get(), Log::line(std::chrono::system_clock::now(), *why));
    }

    std::optional<std::string> currentProblem() const {
        std::lock_guard guard(problemLock);
        return problem;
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
    auto file = std::make_shared<OwnFile>();
    file->path = logFile;
    file->judge = rule.fileJudge();
    try {
        file->fd = FileAppend::open(logFile, 0600, file->judge);
    } catch (const UntrustedFileError& refused) {
        return refusal ? refusal : std::string(refused.what()) + "; nothing is written to it";
    } catch (const std::system_error& error) {
        return FileProblem::describe(logFile, error) + "; nothing is written to it";
    }
    {
        std::lock_guard guard(ownFileLock);
        ownFile = file;
    }
    Log::setSink([file](std::string_view line) {
        file->keepCurrent();
        Log::writeAll(file->fd.get(), line);
    });
    return std::nullopt;
}

void rotateFromNowOn() {
    std::lock_guard guard(ownFileLock);
    if (ownFile) ownFile->rotates = true;
}

std::optional<std::string> rotationProblem() {
    std::shared_ptr<OwnFile> file;
    {
        std::lock_guard guard(ownFileLock);
        file = ownFile;
    }
    return file ? file->currentProblem() : std::nullopt;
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
