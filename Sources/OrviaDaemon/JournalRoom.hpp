#pragma once

#include <cstddef>
#include <cstdint>

#include "OrviaCore/JournalEntry.hpp"

namespace orvia {

class Journal;

/// What a burst of entries appended without rotating may add to the journal:
/// the room left below its rotation bound. Entries past it would make the
/// next ordinary append rotate, moving the older generation's history out,
/// so they are left out instead.
class JournalRoom {
public:
    /// The room in `journal`'s current file now (all of it when there is none).
    explicit JournalRoom(const Journal& journal);

    /// Whether `entry`'s line still fits; a line that fits uses its room, one
    /// that does not is counted as left out.
    bool take(const JournalEntry& entry);

    std::size_t leftOut() const { return leftOut_; }

private:
    std::uintmax_t room_ = 0;
    std::size_t leftOut_ = 0;
};

} // namespace orvia
