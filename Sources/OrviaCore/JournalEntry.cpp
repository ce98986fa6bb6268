/*
 * Converts a journal entry to and from its JSON object by the record rules: date and kind are
 * always written and must be present to read back, while each optional field is left out when
 * absent and reads back as absent from a missing or null member.
 */
#include "OrviaCore/JournalEntry.hpp"

namespace orvia {

// The date is written as whole-second UTC text, so an entry carrying a fraction of a second does
// not compare equal to its decoded copy.
Json JSONCoder<JournalEntry>::encode(const JournalEntry& entry) {
    return JSONWriter()
        .add("date", entry.date)
        .add("kind", entry.kind)
        .add("run", entry.run)
        .add("cwd", entry.cwd)
        .add("reason", entry.reason)
        .add("detail", entry.detail)
        .add("workingSeconds", entry.workingSeconds)
        .json();
}

JournalEntry JSONCoder<JournalEntry>::decode(const Json& value) {
    JSONReader reader(value);
    return JournalEntry{
        .date = reader.required<Date>("date"),
        .kind = reader.required<JournalEntry::Kind>("kind"),
        .run = reader.optional<RunKey>("run"),
        .cwd = reader.optional<std::string>("cwd"),
        .reason = reader.optional<std::string>("reason"),
        .detail = reader.optional<std::string>("detail"),
        .workingSeconds = reader.optional<TimeInterval>("workingSeconds"),
    };
}

} // namespace orvia
