#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/JournalEntry.hpp"

namespace orvia {

/// The service's durable record of what happened: one compact JSON entry a
/// line in "journal.jsonl", with one older generation "journal.jsonl.1".
/// Reports are read back from both. Every failure is silent apart from one
/// log line for an entry that could not be written, and the journal stays
/// usable.
class Journal {
public:
    /// A file above this size moves to the older generation at the next append.
    static constexpr std::uintmax_t rotationBound = 5'242'880;

    /// Touches no file.
    explicit Journal(std::filesystem::path url);

    /// Appends the entry as one line, opening the file for appending and
    /// creating it in one step, so an existing journal is never replaced.
    /// Rotates first when the file is above the bound. A file whose last
    /// line was cut short (a crash while writing it) gets a line feed first,
    /// so the new entry stands on a line of its own.
    void append(const JournalEntry& entry);

    /// The entries dated at or after `since`: the older generation's, then
    /// the current file's, each in line order (not sorted by date). Lines
    /// that do not decode, such as one cut short by a crash, are skipped.
    /// Safe on any thread, like `forEachEntry`.
    std::vector<JournalEntry> entries(Date since) const;

    /// The same entries in the same order, handed to `visit` one at a time
    /// as they are read, so a long journal is never held whole; the entry
    /// handed over lives only for the call. Safe on any thread: appends go
    /// on meanwhile (what they add is not read) and a rotation meanwhile
    /// changes nothing read.
    void forEachEntry(Date since, const std::function<void(const JournalEntry&)>& visit) const;

    const std::filesystem::path& url() const { return url_; }
    /// The older generation: the same path with ".1" added.
    std::filesystem::path olderURL() const;

private:
    /// True when it moved the file to the older generation.
    bool rotateIfNeeded();

    std::filesystem::path url_;
    mutable std::mutex lock_;
    /// Whether the file ends inside a line: read from its last byte at the
    /// first append, then known from each append. Unknown again after an
    /// append that failed.
    std::optional<bool> endsMidLine_;
};

} // namespace orvia
