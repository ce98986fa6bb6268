#include "OrviaDaemon/Journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <string>
#include <string_view>
#include <utility>

#include "OrviaDaemon/JournalLine.hpp"
#include "OrviaFiles/FileAppend.hpp"
#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaFiles/FileFailure.hpp"
#include "OrviaFiles/FileRotation.hpp"
#include "OrviaKit/TrustRule.hpp"
#include "OrviaKit/UntrustedFileError.hpp"

namespace orvia {

namespace {

/// The file's state now; nothing for a missing one or one that is no regular file.
std::optional<FileIdentity> identityAt(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity::of(info);
}

} // namespace

Journal::Journal(std::filesystem::path url) : url_(std::move(url)), judge_(TrustRule().fileJudge()) {}

std::optional<std::string> Journal::refusal() const {
    std::lock_guard guard(lock_);
    // One at a time: the current file's first.
    return problem_.refusal() ? problem_.refusal() : olderProblem_.refusal();
}

std::optional<std::string> Journal::problem() const {
    std::lock_guard guard(lock_);
    // One at a time: the current file's first.
    return problem_.problem() ? problem_.problem() : olderProblem_.problem();
}

std::filesystem::path Journal::olderURL() const { return FileRotation::olderGeneration(url_); }

std::optional<std::string> Journal::lineOf(const JournalEntry& entry) {
    try {
        return OrviaJSON::encode(toJSON(entry), false) + '\n';
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void Journal::append(const JournalEntry& entry, bool mayRotate) {
    if (auto line = lineOf(entry)) appendLines(std::move(*line), mayRotate);
}

void Journal::append(const std::vector<JournalEntry>& entries, bool mayRotate) {
    std::string bytes;
    for (const auto& entry : entries) {
        const auto line = lineOf(entry);
        if (!line) continue;
        if (!bytes.empty() && bytes.size() + line->size() > batchBytes) appendLines(std::exchange(bytes, {}), mayRotate);
        bytes += *line;
    }
    if (!bytes.empty()) appendLines(std::move(bytes), mayRotate);
}

void Journal::appendLines(std::string bytes, bool mayRotate) {
    std::lock_guard guard(lock_);
    if (mayRotate && rotateIfNeeded()) endsMidLine_ = false;
    // Only a file found as this journal left it stays known after the append.
    if (currentKnown_ && identityAt(url_) != currentKnown_) currentKnown_.reset();
    try {
        if (!endsMidLine_) endsMidLine_ = FileAppend::endsMidLine(url_, judge_);
        if (*endsMidLine_) bytes.insert(bytes.begin(), '\n');
        endsMidLine_.reset();
        FileAppend::append(url_, bytes, 0600, judge_);
        endsMidLine_ = false;
        problem_.clear(url_);
        if (currentKnown_) currentKnown_ = identityAt(url_);
    } catch (const std::exception& error) {
        currentKnown_.reset();
        // Once, not at every entry: the status tells it meanwhile.
        problem_.set(url_, error, "journal entries are not written to it");
    }
}

bool Journal::rotateIfNeeded() {
    // Judged at every append, not only when the rotation needs it: an older
    // generation that cannot serve is named as soon as it is there.
    const std::filesystem::path older = olderURL();
    try {
        FileDescriptor fd = openJudged(older, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0, judge_);
        const int code = errno;
        struct stat info {};
        if (fd.get() < 0 && code != ENOENT) {
            // Unreadable, it is still replaced by a rotation.
            olderProblem_.set(older, fileFailure(code, "cannot open", older), "it is left out of reports");
        } else if (fd.get() >= 0 && (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))) {
            olderProblem_.set(older, fileFailure(EINVAL, "not a regular file:", older),
                              "it is left out of reports and the journal is not rotated");
            return false;
        } else {
            olderProblem_.clear(older);
        }
    } catch (const UntrustedFileError& refused) {
        olderProblem_.set(older, refused, "it is left out of reports and the journal is not rotated");
        return false;
    }
    try {
        return FileRotation::rotateIfAbove(url_, rotationBound, judge_);
    } catch (const UntrustedFileError&) {
        // A refused current file: the append that follows says so.
        return false;
    }
}

namespace {

/// One journal file opened for reading with its state now: only a regular
/// file counts (a FIFO in its place is never waited on), and a missing or
/// unreadable one reads as empty.
struct OpenedFile {
    FileDescriptor fd;
    std::optional<FileIdentity> identity;
};

OpenedFile openForReading(const std::filesystem::path& file, const FileJudge& judge) {
    FileDescriptor fd;
    try {
        fd = openJudged(file, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0, judge);
    } catch (const UntrustedFileError&) {
        // Read as empty; an append says why.
        return {};
    }
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return OpenedFile{std::move(fd), FileIdentity::of(info)};
}

/// Brings `cache` up to `file`: nothing to do while the file is as it was,
/// reading on from where it stopped when the file only grew by appends
/// (`grewByAppendsOnly`), else reading it whole. A file too big to keep is
/// handed to `visit` as it is read and nothing is kept; true when it was.
bool bringUpToDate(JournalFileCache& cache, const OpenedFile& file, bool grewByAppendsOnly, Date since,
                   const std::function<void(const JournalEntry&)>& visit) {
    if (!file.identity) {
        cache.clear();
        return false;
    }
    const auto& now = *file.identity;
    if (cache.identity() == now) return false;
    const bool readOn = grewByAppendsOnly && cache.identity() && cache.identity()->sameFile(now) &&
                        now.size >= cache.identity()->size;
    if (!readOn) cache.clear();
    if (static_cast<std::uintmax_t>(now.size) <= Journal::keptBound) {
        cache.readOn(file.fd.get(), now);
        return false;
    }
    cache.clear();
    // Only its newest part is read, from the first line that begins there:
    // a file this large was not written by the journal's appends alone
    // (zero bytes a crash left, say), and the newest entries are the ones a
    // report asks for.
    const off_t from = JournalFileCache::newestLinesFrom(file.fd.get(), now.size, Journal::keptBound);
    JournalEntry entry;
    JournalFileCache::forEachLine(file.fd.get(), from, now.size, [&](std::string_view line) {
        try {
            JournalLine::read(line, entry);
        } catch (const std::exception&) {
            return;
        }
        if (entry.date >= since) visit(entry);
    });
    return true;
}

} // namespace

void Journal::forEachEntry(Date since, const std::function<void(const JournalEntry&)>& visit) const {
    std::lock_guard reading(readLock_);
    OpenedFile older, current;
    bool grewByAppendsOnly = false;
    {
        // Both files are opened, and their states taken, under the lock: a
        // rotation afterwards renames what is already open, and what appends
        // add afterwards is not read, so every line read is whole and the
        // decoding never holds up an append. Appends from here on are
        // checked against this state.
        std::lock_guard guard(lock_);
        older = openForReading(olderURL(), judge_);
        current = openForReading(url_, judge_);
        grewByAppendsOnly = currentKnown_ && current.identity && *currentKnown_ == *current.identity;
        currentKnown_ = current.identity;
    }
    if (!bringUpToDate(olderCache_, older, false, since, visit)) olderCache_.forEachEntry(since, visit);
    if (!bringUpToDate(currentCache_, current, grewByAppendsOnly, since, visit)) currentCache_.forEachEntry(since, visit);
}

std::vector<JournalEntry> Journal::entries(Date since) const {
    std::vector<JournalEntry> kept;
    forEachEntry(since, [&](const JournalEntry& entry) { kept.push_back(entry); });
    return kept;
}

} // namespace orvia
