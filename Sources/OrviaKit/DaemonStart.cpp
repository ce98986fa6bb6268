#include "OrviaKit/DaemonStart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaKit/UntrustedFileError.hpp"

namespace orvia::DaemonStart {

namespace {

constexpr const char* failureRecordName = "last-start-failure";
/// A record is one line; a longer file is cut there.
constexpr std::size_t maxRecord = 8192;

/// Up to `limit` bytes of `fd` from its start.
std::string readAll(int fd, std::size_t limit) {
    std::string text(limit, '\0');
    std::size_t have = 0;
    while (have < limit) {
        const ssize_t count = ::pread(fd, text.data() + have, limit - have, static_cast<off_t>(have));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        have += static_cast<std::size_t>(count);
    }
    text.resize(have);
    return text;
}

} // namespace

std::string awaitingLine(const std::filesystem::path& link) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(link, error);
    return "orviad is waiting for " + link.string() + " to lead to a folder" +
           (error ? std::string() : " (it leads to " + target.string() + ", not there yet)") + "; it looks again every " +
           std::to_string(folderRetry.count()) + " seconds";
}

std::optional<std::string> lastFailure(const std::filesystem::path& log, const TrustRule& rule) {
    FileDescriptor fd;
    try {
        fd = openJudged(log, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0, rule.fileJudge());
    } catch (const UntrustedFileError& refused) {
        return std::string(refused.what());
    }
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    constexpr off_t tail = 4096;
    const off_t from = info.st_size > tail ? info.st_size - tail : 0;
    std::string text(static_cast<std::size_t>(info.st_size - from), '\0');
    ssize_t count;
    do count = ::pread(fd.get(), text.data(), text.size(), from);
    while (count < 0 && errno == EINTR);
    if (count <= 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(count));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::string last = text.substr(text.rfind('\n') + 1);
    if (last == alreadyRunningLine || last.starts_with(failurePrefix)) return last;
    return std::nullopt;
}

std::vector<std::filesystem::path> failureRecords(const OrviaPaths::UserDirs& dirs) {
    std::vector<std::filesystem::path> records;
    if (!dirs.runtimeDir.empty()) records.push_back(dirs.runtimeDir / "orvia" / failureRecordName);
    records.push_back(OrviaPaths::daemonLogPath(dirs).parent_path() / failureRecordName);
    return records;
}

void recordFailure(const OrviaPaths::UserDirs& dirs, std::string_view line, const TrustRule& rule) noexcept {
    for (const auto& record : failureRecords(dirs)) {
        try {
            OrviaPaths::privateFolder(record.parent_path(), rule);
            AtomicFile::write(record, std::string(line) + "\n", 0600, AtomicFile::AtLink::replace);
            return;
        } catch (const std::exception&) {
            // The next place, if any.
        }
    }
}

void clearFailure(const OrviaPaths::UserDirs& dirs) noexcept {
    for (const auto& record : failureRecords(dirs)) {
        std::error_code ignored;
        std::filesystem::remove(record, ignored);
    }
}

std::optional<std::string> recordedFailure(const OrviaPaths::UserDirs& dirs, const TrustRule& rule) {
    for (const auto& record : failureRecords(dirs)) {
        if (rule.distrust(record.parent_path(), false)) continue;
        const auto secretJudge = [&](int fd, const std::filesystem::path& path) {
            if (auto why = rule.distrustOpenFile(fd, path, true)) throw UntrustedFileError(*why);
        };
        try {
            const auto fd = openJudged(record, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0, secretJudge);
            if (fd.get() < 0) continue;
            std::string text = readAll(fd.get(), maxRecord);
            while (!text.empty() && text.back() == '\n') text.pop_back();
            if (!text.empty()) return text;
        } catch (const UntrustedFileError&) {
            // Not the user's own record: not believed.
        }
    }
    return std::nullopt;
}

} // namespace orvia::DaemonStart
