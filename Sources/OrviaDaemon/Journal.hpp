#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/JournalEntry.hpp"
#include "OrviaDaemon/FileProblem.hpp"
#include "OrviaDaemon/JournalFileCache.hpp"
#include "OrviaFiles/FileJudge.hpp"

namespace orvia {

/// The service's durable record of what happened: one compact JSON entry a
/// line in "journal.jsonl", with one older generation "journal.jsonl.1".
/// Reports are read back from both. Both files are opened without following
/// a link and judged on the open descriptor by the trust rule: one it
/// refuses (a link, another user's file, one others can write) is neither
/// read nor written. A file that cannot serve, refused or not (a folder in
/// its place, one the user may not open, a full disk), is said once in the
/// log and kept as `refusal` or `problem` until it serves again; the journal
/// stays usable.
class Journal {
public:
    /// A file above this size moves to the older generation at the next append.
    static constexpr std::uintmax_t rotationBound = 5'242'880;
    /// A file above this size (not one this journal wrote) is read afresh at
    /// every read instead of being kept decoded, so what is kept stays bounded.
    static constexpr std::uintmax_t keptBound = 2 * rotationBound;

    /// Touches no file.
    explicit Journal(std::filesystem::path url);

    /// Appends the entry as one line, opening the file for appending and
    /// creating it in one step, so an existing journal is never replaced.
    /// Rotates first when the file is above the bound, unless `mayRotate` is
    /// false: a burst of entries then adds to the file, and only the next
    /// ordinary append rotates it, once. A file whose last line was cut short
    /// (a crash while writing it) gets a line feed first, so the new entry
    /// stands on a line of its own.
    void append(const JournalEntry& entry, bool mayRotate = true);

    /// Appends the entries in order as `append` appends one, in as few
    /// writes as keep each under `batchBytes`, each rotating first as
    /// `append` does: many entries at once cost little more than one.
    void append(const std::vector<JournalEntry>& entries, bool mayRotate = true);
    /// The most bytes one write of a batch carries, but for a longer line.
    static constexpr std::size_t batchBytes = 256 * 1024;

    /// `entry` as the journal writes it, a line feed ending it; nothing for
    /// an entry that cannot be encoded, which the journal drops.
    static std::optional<std::string> lineOf(const JournalEntry& entry);

    /// The entries dated at or after `since`: the older generation's, then
    /// the current file's, each in line order (not sorted by date). Lines
    /// that do not decode, such as one cut short by a crash, are skipped.
    /// Safe on any thread, like `forEachEntry`.
    std::vector<JournalEntry> entries(Date since) const;

    /// The same entries in the same order, handed to `visit` one at a time;
    /// the entry handed over lives only for the call. Each file's entries are
    /// decoded once and kept while the file stays as it was, the current
    /// file's growing by this journal's own appends, which alone are read
    /// on; a file changed any other way (replaced, rotated, cut, written
    /// into) is read again whole. Safe on any thread, one read at a time:
    /// appends go on meanwhile (what they add is not read) and a rotation
    /// meanwhile changes nothing read.
    void forEachEntry(Date since, const std::function<void(const JournalEntry&)>& visit) const;

    const std::filesystem::path& url() const { return url_; }
    /// Why the last append found the file refused (the trust rule's
    /// refusal), else why it found the older generation refused (which is
    /// then neither moved nor deleted); nothing once neither is.
    std::optional<std::string> refusal() const;
    /// The same for any other cause: the file could not be written, or the
    /// older generation is unreadable or no file (then neither moved nor
    /// deleted).
    std::optional<std::string> problem() const;
    /// The older generation: the same path with ".1" added.
    std::filesystem::path olderURL() const;

private:
    /// Appends whole lines as one write, rotating first when `mayRotate`.
    void appendLines(std::string bytes, bool mayRotate);
    /// True when it moved the file to the older generation; a refused file
    /// is left where it is, and an older generation that cannot serve says
    /// so once in the log.
    bool rotateIfNeeded();

    std::filesystem::path url_;
    FileJudge judge_;
    mutable std::mutex lock_;
    FileProblem problem_;
    FileProblem olderProblem_;
    /// Whether the file ends inside a line: read from its last byte at the
    /// first append, then known from each append. Unknown again after an
    /// append that failed.
    std::optional<bool> endsMidLine_;
    /// The current file as it was last read, then after each of this
    /// journal's appends: while the file is found so, only those appends
    /// changed it since the last read. Nothing once anything else did.
    mutable std::optional<FileIdentity> currentKnown_;

    /// Held for a whole read, before `lock_`; appends never take it.
    mutable std::mutex readLock_;
    mutable JournalFileCache olderCache_;
    mutable JournalFileCache currentCache_;
};

} // namespace orvia
