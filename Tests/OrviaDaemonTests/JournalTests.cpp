#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "LogCapture.hpp"
#include "OrviaDaemon/Journal.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/FileText.hpp"

namespace orvia {
namespace {

using testing::TemporaryDirectory;
using testing::readFileText;
using testing::writeFileText;

Date atSecond(double seconds) { return dateFromSeconds(seconds); }

JournalEntry entry(double seconds, const std::string& session = "s1") {
    return JournalEntry{.date = atSecond(seconds),
                        .kind = JournalEntry::Kind::turnFinished,
                        .run = RunKey{AgentKind("claude"), session},
                        .cwd = "/w/app",
                        .reason = std::nullopt,
                        .detail = "done",
                        .workingSeconds = 12.5};
}

struct JournalTests : ::testing::Test {
    TemporaryDirectory folder;
    std::filesystem::path file = folder.path() / "journal.jsonl";
    Journal journal{file};
};

TEST_F(JournalTests, FirstAppendCreatesTheFileWithExactlyOneCompactLine) {
    journal.append(entry(1772373909));
    EXPECT_EQ(readFileText(file),
              "{\"cwd\":\"/w/app\",\"date\":\"2026-03-01T14:05:09Z\",\"detail\":\"done\",\"kind\":"
              "\"turnFinished\",\"run\":{\"agent\":\"claude\",\"session\":\"s1\"},\"workingSeconds\":12.5}\n");
    journal.append(entry(1772373910));
    EXPECT_EQ(journal.entries(atSecond(0)), (std::vector{entry(1772373909), entry(1772373910)}));
}

TEST_F(JournalTests, AnEntryAfterACutLineStandsOnALineOfItsOwn) {
    auto line = [](const JournalEntry& each) { return OrviaJSON::encode(toJSON(each), false); };
    struct Case {
        const char* name;
        std::string before;
        std::string after; // with the two entries appended
    };
    const Case cases[] = {
        {"a line cut by a crash", line(entry(100)) + "\n" + line(entry(200)).substr(0, 30),
         line(entry(100)) + "\n" + line(entry(200)).substr(0, 30) + "\n" + line(entry(300)) + "\n" + line(entry(400)) +
             "\n"},
        {"whole lines", line(entry(100)) + "\n", line(entry(100)) + "\n" + line(entry(300)) + "\n" + line(entry(400)) + "\n"},
        {"an empty file", "", line(entry(300)) + "\n" + line(entry(400)) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileText(file, c.before);
        Journal fresh(file);
        fresh.append(entry(300));
        fresh.append(entry(400));
        EXPECT_EQ(readFileText(file), c.after);
        auto entries = fresh.entries(atSecond(250));
        EXPECT_EQ(entries, (std::vector{entry(300), entry(400)}));
    }
}

TEST_F(JournalTests, RotatesOnlyAboveTheBoundKeepingOneOlderGeneration) {
    // Exactly at the bound stays; one byte more moves to ".1" at the next append.
    writeFileText(file, std::string(Journal::rotationBound - 1, 'x') + "\n");
    journal.append(entry(100));
    EXPECT_FALSE(std::filesystem::exists(journal.olderURL()));
    auto grown = std::filesystem::file_size(file);
    EXPECT_GT(grown, Journal::rotationBound);

    journal.append(entry(200));
    EXPECT_EQ(std::filesystem::file_size(journal.olderURL()), grown);
    EXPECT_EQ(readFileText(file), OrviaJSON::encode(toJSON(entry(200)), false) + "\n");
    EXPECT_EQ(journal.entries(atSecond(0)), (std::vector{entry(100), entry(200)}));

    // A second rotation replaces the older generation; nothing older stays.
    writeFileText(file, std::string(Journal::rotationBound, 'y') + "\n");
    journal.append(entry(300));
    EXPECT_TRUE(readFileText(journal.olderURL()).starts_with("yyy"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "journal.jsonl.1.1"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
    EXPECT_EQ(journal.entries(atSecond(0)), std::vector{entry(300)});
}

TEST_F(JournalTests, ReadsTheOlderGenerationFirstAndKeepsEntriesFromSinceOn) {
    auto line = [](const JournalEntry& each) { return OrviaJSON::encode(toJSON(each), false) + "\n"; };
    writeFileText(journal.olderURL(), line(entry(50, "old")) + line(entry(500, "old")));
    writeFileText(file, line(entry(40, "new")) + line(entry(100, "new")));
    // Not sorted by date: file order, older file first; a date equal to since is kept.
    EXPECT_EQ(journal.entries(atSecond(100)), (std::vector{entry(500, "old"), entry(100, "new")}));
    EXPECT_TRUE(journal.entries(atSecond(501)).empty());
}

TEST_F(JournalTests, SkipsLinesThatDoNotDecode) {
    auto good = OrviaJSON::encode(toJSON(entry(10)), false);
    auto withFraction = good;
    withFraction.replace(withFraction.find("Z\",\"detail"), 1, ".5Z");
    auto unknownKind = good;
    unknownKind.replace(unknownKind.find("turnFinished"), 12, "teleported");
    writeFileText(file, "\n" + good + "\n\n" + withFraction + "\n" + unknownKind + "\nnot json\n" + "[1,2]\n" + good + "\n" +
                    good.substr(0, good.size() / 2));
    EXPECT_EQ(journal.entries(atSecond(0)), (std::vector{entry(10), entry(10)}));
}

TEST_F(JournalTests, NoFilesReadAsNoEntries) { EXPECT_TRUE(journal.entries(atSecond(0)).empty()); }

TEST_F(JournalTests, AnEntryThatCannotBeWrittenIsDroppedWithOneLineAndNothingIsReplaced) {
    testing::LogCapture log;
    // A folder in the journal's place: the append-and-create open fails, and
    // the old way (write the bytes as the whole file) must not be tried.
    Journal blocked(folder.path() / "sub");
    std::filesystem::create_directory(folder.path() / "sub");
    blocked.append(entry(1));
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "sub"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("journal entry dropped: ")) << log.lines()[0];

    // A journal the service may not open keeps its content.
    writeFileText(file, "keep\n");
    ::chmod(file.c_str(), 0400);
    if (::geteuid() != 0) {
        journal.append(entry(2));
        EXPECT_EQ(readFileText(file), "keep\n");
    }
}

TEST_F(JournalTests, AJournalThatIsNotARegularFileReadsAsEmptyWithoutBlocking) {
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_TRUE(journal.entries(atSecond(0)).empty());
}

} // namespace
} // namespace orvia
