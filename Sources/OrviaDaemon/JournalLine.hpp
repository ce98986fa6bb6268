#pragma once

#include <optional>
#include <string_view>

#include "OrviaCore/JournalEntry.hpp"

namespace orvia {

/// One line of the journal read back. The service writes every line in one
/// form (compact, keys in order, text without escapes), and a line in exactly
/// that form is read directly, many times quicker than through a JSON
/// document; any other line goes through the general decoder, so a line
/// reads the same either way.
struct JournalLine {
    /// The entry of `line`; throws `JSONError` for a line that is no entry.
    static JournalEntry decode(std::string_view line);
    /// The same, read into `entry` so that reading line after line into one
    /// entry reuses its texts' room; `entry` is left unspecified on a throw.
    static void read(std::string_view line, JournalEntry& entry);

    /// The direct reading alone: nothing for a line not in the written form
    /// (the general decoder then judges it).
    static std::optional<JournalEntry> decodeWrittenForm(std::string_view line);
    /// The direct reading into `entry`; false (leaving `entry` unspecified)
    /// for a line not in the written form.
    static bool readWrittenForm(std::string_view line, JournalEntry& entry);
};

} // namespace orvia
