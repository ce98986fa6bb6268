#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/JournalEntry.hpp"

namespace orvia {

/// What tells one state of a file from another without reading it: a file
/// replaced, cut, grown or written in place differs in one of these.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;

    static FileIdentity of(const struct stat& info);
    /// The same file, whatever was written to it since.
    bool sameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    bool operator==(const FileIdentity&) const = default;
};

/// The entries of one journal file decoded once and kept, so that a report
/// reads only what was appended since the last one. Entries are held
/// compactly, each text once however many entries repeat it (a run's key
/// and folder recur on every line of the run), at a few dozen bytes an
/// entry. Not thread-safe: its owner serialises the reads.
class JournalFileCache {
public:
    /// The file state that the kept entries came from; nothing when empty.
    const std::optional<FileIdentity>& identity() const { return identity_; }
    /// Where reading goes on: just past the last complete line read.
    off_t readUpTo() const { return readUpTo_; }

    void clear();

    /// Decodes the complete lines of `fd` from `readUpTo()` up to the file's
    /// state `now` and keeps their entries after those already kept. A last
    /// line without its line feed is left for the next read. Lines that do
    /// not decode are skipped, as a cut line is.
    void readOn(int fd, const FileIdentity& now);

    /// Every kept entry dated at or after `since`, in line order; the entry
    /// handed over lives only for the call.
    void forEachEntry(Date since, const std::function<void(const JournalEntry&)>& visit) const;

    std::size_t count() const { return entries_.size(); }

    /// Hands every complete line of `fd` between the offsets `from` and `to`
    /// to `line`, a piece at a time so a long file is never held whole; a
    /// last line without its line feed was cut short (or is still being
    /// written) and is left out. A zero byte ends a line as a line feed does
    /// (what a crash may leave), and a hole in the file is passed over
    /// without reading it; no empty line is handed over. Returns the offset
    /// just past the last line ended.
    static off_t forEachLine(int fd, off_t from, off_t to, const std::function<void(std::string_view)>& line);

    /// Where the first line begins that starts within the last `bound` bytes
    /// of data of `fd`, `size` bytes long, holes not counted: 0 when it holds
    /// no more than that.
    static off_t newestLinesFrom(int fd, off_t size, off_t bound);

private:
    static constexpr std::uint32_t absent = 0;

    struct Entry {
        Date date;
        double workingSeconds = 0;
        std::uint32_t agent = absent, session = absent, cwd = absent, reason = absent, detail = absent;
        JournalEntry::Kind kind = JournalEntry::Kind::power;
        bool hasRun = false;
        bool hasWorkingSeconds = false;
    };

    std::uint32_t intern(const std::string& text);
    std::uint32_t internIfAny(const std::optional<std::string>& text) { return text ? intern(*text) : absent; }
    void keep(const JournalEntry& entry);

    std::optional<FileIdentity> identity_;
    off_t readUpTo_ = 0;
    std::vector<Entry> entries_;
    /// Each text once, as a key of `indexOf_` (whose keys stay put); index 0
    /// stands for an absent text.
    std::unordered_map<std::string, std::uint32_t> indexOf_;
    std::vector<const std::string*> texts_;
};

} // namespace orvia
