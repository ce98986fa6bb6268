#include <gtest/gtest.h>

#include "OrviaCore/JournalEntry.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

TEST(JournalEntry, JSONForm) {
    JournalEntry minimal{date("2026-03-01T10:00:00Z"), JournalEntry::Kind::sleep};
    EXPECT_EQ(OrviaJSON::encode(minimal, false), R"({"date":"2026-03-01T10:00:00Z","kind":"sleep"})");
    EXPECT_EQ(roundTrip(minimal), minimal);

    JournalEntry full{date("2026-03-01T10:00:00Z"), JournalEntry::Kind::turnFinished,
                      RunKey{AgentKind::codex(), "0f3a"},
                      "/Users/a/b",
                      "finished",
                      "3 files changed",
                      1234.5};
    EXPECT_EQ(roundTrip(full), full);
    expectEveryKeyRequired<JournalEntry>(toJSON(full), {"date", "kind"});

    Json nulls = toJSON(full);
    for (const char* key : {"run", "cwd", "reason", "detail", "workingSeconds"}) nulls[key] = nullptr;
    JournalEntry expected{full.date, full.kind};
    EXPECT_EQ(fromJSON<JournalEntry>(nulls), expected);
}

TEST(JournalEntry, FractionalDateIsDropped) {
    JournalEntry entry{date("2026-03-01T10:00:00Z") + std::chrono::milliseconds(900), JournalEntry::Kind::power};
    JournalEntry readBack = roundTrip(entry);
    EXPECT_EQ(readBack.date, date("2026-03-01T10:00:00Z"));
    EXPECT_NE(readBack, entry);
    EXPECT_THROW(
        OrviaJSON::decode<JournalEntry>(R"({"date":"2026-03-01T10:00:00.900Z","kind":"power"})"), JSONError);
}

TEST(JournalEntry, KindTexts) {
    const char* kinds[] = {"runStarted", "turnFinished", "runEnded",    "paused", "resumed",
                           "sleep",      "guardTripped", "approval",    "power"};
    ASSERT_EQ(std::size(kinds), EnumCases<JournalEntry::Kind>::cases.size());
    for (const char* text : kinds) {
        SCOPED_TRACE(text);
        std::string line = std::string(R"({"date":"2026-03-01T10:00:00Z","kind":")") + text + "\"}";
        EXPECT_EQ(OrviaJSON::encode(OrviaJSON::decode<JournalEntry>(line), false), line);
    }
    for (const char* text : {"started", "RunStarted", ""}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(fromJSON<JournalEntry>(Json{{"date", "2026-03-01T10:00:00Z"}, {"kind", text}}), JSONError);
    }
}
