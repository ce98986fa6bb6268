/*
 * Checks a fast reader for journal lines against the general JSON decoder. Lines written by the
 * encoder must read back unchanged through both the written-form path and decode. Any other line
 * must get the general decoder's exact verdict, whether an entry or a refusal. An unusual
 * character at any offset in a long text must leave the written-form path. One entry reused for
 * line after line must carry nothing over.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "OrviaDaemon/JournalLine.hpp"

namespace orvia {
namespace {

/// The general decoder's verdict on a line: its entry, or nothing when it refuses it.
std::optional<JournalEntry> generalDecoding(const std::string& line) {
    try {
        return OrviaJSON::decode<JournalEntry>(line);
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

// JournalLine::decode's verdict, with a JSONError turned into nullopt so a refusal compares equal
// to generalDecoding's refusal.
std::optional<JournalEntry> lineDecoding(const std::string& line) {
    try {
        return JournalLine::decode(line);
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

TEST(JournalLineTests, EveryWrittenEntryReadsBackDirectly) {
    const Date at = dateFromSeconds(1772359200);
    const RunKey run{AgentKind::claude(), "5f0c6a2e-7b1d"};
    // Every kind appears once, with an empty detail, a zero and a huge and a tiny workingSeconds,
    // so whatever number text the encoder picks must read back to the same double.
    const std::vector<JournalEntry> entries{
        {.date = at, .kind = JournalEntry::Kind::power, .reason = "awake"},
        {.date = at, .kind = JournalEntry::Kind::runStarted, .run = run, .cwd = "/home/me/app"},
        {.date = at, .kind = JournalEntry::Kind::turnFinished, .run = run, .cwd = "/w", .detail = "",
         .workingSeconds = 1234.5},
        {.date = at, .kind = JournalEntry::Kind::paused, .run = run, .reason = "user", .workingSeconds = 0},
        {.date = at, .kind = JournalEntry::Kind::guardTripped, .reason = "thermal", .detail = "critical",
         .workingSeconds = 1e21},
        {.date = at, .kind = JournalEntry::Kind::approval, .run = run, .reason = "allow", .detail = "Bash",
         .workingSeconds = 0.1},
        {.date = at, .kind = JournalEntry::Kind::sleep, .reason = "sleep requested", .workingSeconds = 3e-7},
    };
    for (const auto& entry : entries) {
        // The compact form, as the journal writes its lines.
        auto line = OrviaJSON::encode(toJSON(entry), false);
        SCOPED_TRACE(line);
        // decodeWrittenForm must accept every line the encoder writes, and decode must give the
        // same entry through its own path.
        EXPECT_EQ(JournalLine::decodeWrittenForm(line), entry);
        EXPECT_EQ(JournalLine::decode(line), entry);
    }
}

TEST(JournalLineTests, AnyOtherLineReadsAsTheGeneralDecoderReadsIt) {
    const std::string run = R"("run":{"agent":"claude","session":"s1"})";
    // Each line strays from the written form: escapes, non-ASCII or invalid bytes, other key
    // orders, blanks, repeated or unknown keys, nulls, unusual number shapes, and lines that are
    // no entry at all, down to "[]" and the empty string.
    const std::vector<std::string> lines{
        // Text with escapes or beyond ASCII.
        R"({"cwd":"/home/me/caf\u00e9","date":"2026-03-01T10:00:00Z","kind":"runStarted",)" + run + "}",
        R"({"cwd":"/home/me/café","date":"2026-03-01T10:00:00Z","kind":"runStarted",)" + run + "}",
        R"({"date":"2026-03-01T10:00:00Z","detail":"say \"hi\"\nbye","kind":"approval"})",
        "{\"date\":\"2026-03-01T10:00:00Z\",\"detail\":\"bad \xff byte\",\"kind\":\"approval\"}",
        // Another order, blanks, unknown or repeated keys, nulls.
        R"({"kind":"power","date":"2026-03-01T10:00:00Z"})",
        R"({ "date": "2026-03-01T10:00:00Z", "kind": "power" })",
        R"({"date":"2026-03-01T10:00:00Z","extra":{"deep":[1,2]},"kind":"power"})",
        R"({"date":"2026-03-01T10:00:00Z","date":"2026-03-02T10:00:00Z","kind":"power"})",
        R"({"cwd":null,"date":"2026-03-01T10:00:00Z","kind":"power","run":null})",
        R"({"date":"2026-03-01T10:00:00Z","kind":"power","run":{"session":"s1","agent":"claude"}})",
        R"({"date":"2026-03-01T10:00:00Z","kind":"power","run":{"agent":"claude"}})",
        // Numbers in other shapes, or none.
        R"({"date":"2026-03-01T10:00:00Z","kind":"power","workingSeconds":-0})",
        R"({"date":"2026-03-01T10:00:00Z","kind":"power","workingSeconds":-12.5})",
        R"({"date":"2026-03-01T10:00:00Z","kind":"power","workingSeconds":012})",
        R"({"date":"2026-03-01T10:00:00Z","kind":"power","workingSeconds":1.})",
        R"({"date":"2026-03-01T10:00:00Z","kind":"power","workingSeconds":1E+2})",
        R"({"date":"2026-03-01T10:00:00Z","kind":"power","workingSeconds":1e999})",
        R"({"date":"2026-03-01T10:00:00Z","kind":"power","workingSeconds":"12"})",
        R"({"date":"2026-03-01T10:00:00Z","kind":"power","workingSeconds":18446744073709551617})",
        // Not entries at all.
        R"({"date":"2026-03-01T10:00:00.5Z","kind":"power"})",
        R"({"date":"2026-03-01T10:00:00Z","kind":"coffee"})",
        R"({"date":"2026-03-01T10:00:00Z"})",
        R"({"kind":"power"})",
        R"({"date":"2026-03-01T10:00:00Z","kind":"power"}x)",
        R"({"date":"2026-03-01T10:00:00Z","kind":"power")",
        R"({"date":"2026-03-01T10:0)",
        "[]",
        "",
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        // Both sides are optionals, so a refusal on only one side fails just as two different
        // entries do.
        EXPECT_EQ(lineDecoding(line), generalDecoding(line));
    }
}

// Texts are checked eight bytes at a time: a character only the general
// decoder reads is noticed wherever it stands in a long text.
TEST(JournalLineTests, AnUnusualCharacterAnywhereInALongTextGoesToTheGeneralDecoder) {
    for (const std::string odd : {"\\u00e9", "\\n", "\xc3\xa9", "\x1f", "\x7f"}) {
        // Seventeen letters and every insert position from 0 to 17 put the odd text before, inside
        // and after each eight-byte step. At position 7, for example, the two-byte é spans bytes 7
        // and 8 of the text.
        for (std::size_t at = 0; at <= 17; ++at) {
            std::string detail(17, 'a');
            detail.insert(at, odd);
            const std::string line = R"({"date":"2026-03-01T10:00:00Z","detail":")" + detail + R"(","kind":"approval"})";
            SCOPED_TRACE(line);
            EXPECT_EQ(lineDecoding(line), generalDecoding(line));
            // Escapes, the two-byte é and the control byte 0x1f must all leave the written-form
            // path. DEL (0x7f) is the one odd character here that it still reads itself.
            EXPECT_EQ(JournalLine::decodeWrittenForm(line).has_value(), odd == "\x7f");
        }
    }
}

// One entry read into line after line keeps nothing of the lines before.
TEST(JournalLineTests, ReadingIntoOneEntryKeepsNothingOfTheLineBefore) {
    const std::vector<std::string> lines{
        R"({"cwd":"/home/me/a-rather-long-project-folder","date":"2026-03-01T10:00:00Z","detail":"d","kind":"turnFinished","reason":"r","run":{"agent":"claude","session":"5f0c6a2e-7b1d-4c8e-9a3f-100000000001"},"workingSeconds":12})",
        R"({"date":"2026-03-01T10:00:01Z","kind":"power"})",
        R"({"cwd":"/w","date":"2026-03-01T10:00:02Z","kind":"runStarted","run":{"agent":"codex","session":"s"}})",
        R"({"kind":"sleep","date":"2026-03-01T10:00:03Z","reason":"caf\u00e9"})",
        R"({"cwd":"/x","date":"2026-03-01T10:00:04Z","kind":"paused","run":{"agent":"grok","session":"t"},"workingSeconds":1})",
    };
    // One default entry is read into again and again. The first line fills every optional field
    // and later lines leave some out, so any value left over from an earlier line shows in the
    // comparison.
    JournalEntry entry;
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        JournalLine::read(line, entry);
        // The entry is compared with the general decoder's optional result, so the line must also
        // decode there.
        EXPECT_EQ(entry, generalDecoding(line));
    }
}

} // namespace
} // namespace orvia
