#include "OrviaKit/DaemonStart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileRemedy.hpp"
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

/// Ends the line in a record; the file of its cause, if any, follows.
constexpr char subjectMark = '\0';

/// The line of a record's text, and the file of its cause when it names one
/// ("<code> <path>" after `subjectMark`).
std::pair<std::string, std::optional<FailedFile>> parseRecord(std::string text) {
    const auto mark = text.find(subjectMark);
    std::optional<FailedFile> at;
    if (mark != std::string::npos) {
        const std::string subject = text.substr(mark + 1);
        text.resize(mark);
        const auto blank = subject.find(' ');
        int code = 0;
        if (blank != std::string::npos && std::sscanf(subject.substr(0, blank).c_str(), "%d", &code) == 1)
            at = FailedFile{subject.substr(blank + 1), code};
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return {std::move(text), std::move(at)};
}

} // namespace

std::string fileFailure(const FailedFile& at) {
    return "cannot use " + at.file.string() + ": " + FileRemedy::cause(at.file, at.code) + std::string(thenRestart);
}

std::string awaitingLine(const std::filesystem::path& link) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(link, error);
    return "orviad is waiting for " + link.string() + " to lead to a folder" +
           (error ? std::string() : " (it leads to " + target.string() + ", not there yet)") + "; it looks again every " +
           std::to_string(folderRetry.count()) + " seconds";
}

std::filesystem::path restMark(const OrviaPaths::UserDirs& dirs) {
    if (dirs.runtimeDir.empty()) return {};
    return dirs.runtimeDir / restMarkName;
}

void skipRest(const OrviaPaths::UserDirs& dirs) noexcept {
    const auto mark = restMark(dirs);
    if (mark.empty()) return;
    // An earlier unit's mark is an empty folder; neither call goes through a link.
    if (::unlink(mark.c_str()) != 0 && errno == EISDIR) ::rmdir(mark.c_str());
}

std::optional<int> restStatus(const OrviaPaths::UserDirs& dirs) {
    const auto mark = restMark(dirs);
    if (mark.empty()) return std::nullopt;
    const int fd = ::open(mark.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) text = readAll(fd, 64);
    ::close(fd);
    int status = 0;
    if (std::sscanf(text.c_str(), "%d", &status) != 1) return std::nullopt;
    return status;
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

void recordFailure(const OrviaPaths::UserDirs& dirs, std::string_view line, const TrustRule& rule,
                   const std::optional<FailedFile>& at) noexcept {
    for (const auto& record : failureRecords(dirs)) {
        try {
            // Nothing is made in a folder the rule refuses.
            const auto above = record.parent_path().parent_path();
            std::error_code missing;
            if (std::filesystem::exists(above, missing) && rule.distrust(above, true)) continue;
            OrviaPaths::privateFolder(record.parent_path(), rule);
            std::string text = std::string(line) + "\n";
            if (at) text += subjectMark + std::to_string(at->code) + " " + at->file.string();
            AtomicFile::write(record, text, 0600, AtomicFile::AtLink::replace);
            return;
        } catch (const std::exception&) {
            // The next place, if any.
        }
    }
}

bool failureRecorded(const OrviaPaths::UserDirs& dirs) noexcept {
    for (const auto& record : failureRecords(dirs)) {
        std::error_code ignored;
        if (std::filesystem::symlink_status(record, ignored).type() != std::filesystem::file_type::not_found) return true;
    }
    return false;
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
            auto [line, at] = parseRecord(readAll(fd.get(), maxRecord));
            // Advice whose cause is gone is not repeated.
            if (at && line != std::string(failurePrefix) + fileFailure(*at)) return std::nullopt;
            if (!line.empty()) return line;
        } catch (const UntrustedFileError&) {
            // Not the user's own record: not believed.
        }
    }
    return std::nullopt;
}

} // namespace orvia::DaemonStart
