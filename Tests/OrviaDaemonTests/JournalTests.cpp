#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <chrono>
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

// Many entries at once land whole and in order, after a cut line too; a
// batch that takes the file past its bound moves it to the older generation
// between its writes, as single appends would, never inside a line.
TEST_F(JournalTests, ManyEntriesAtOnceLandInOrderAndRotateBetweenTheirWrites) {
    writeFileText(file, std::string(Journal::rotationBound - 1000, 'x'));
    std::vector<JournalEntry> batch;
    for (int i = 0; i < 600; ++i) batch.push_back(entry(1000 + i, std::string(1000, 's') + std::to_string(i)));
    journal.append(batch);

    const std::string older = readFileText(journal.olderURL()), current = readFileText(file);
    EXPECT_TRUE(older.starts_with(std::string(Journal::rotationBound - 1000, 'x') + "\n{")) << older.substr(0, 20);
    EXPECT_TRUE(current.starts_with("{"));
    EXPECT_TRUE(current.ends_with("}\n"));
    EXPECT_LE(std::filesystem::file_size(file), 2 * Journal::batchBytes);
    EXPECT_EQ(journal.entries(atSecond(0)), batch);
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

// What a crash may leave: zero bytes where lines were, some of them never
// stored (a hole), and a file far above the bound. A zero byte ends a line,
// and of a file with more data than is kept only its newest part is read.
TEST_F(JournalTests, ZeroBytesEndLinesAndOfAnOversizedFileOnlyTheNewestDataIsRead) {
    auto line = [](const JournalEntry& each) { return OrviaJSON::encode(toJSON(each), false) + "\n"; };
    // Older: an early entry, zero bytes past the kept bound, then a last entry.
    writeFileText(journal.olderURL(),
                  line(entry(10, "early")) + std::string(Journal::keptBound, '\0') + line(entry(20, "last")));
    // Current: an entry, 64 MiB never stored, the end of a line cut short, and one more.
    writeFileText(file, line(entry(30, "a")));
    std::filesystem::resize_file(file, 64u << 20);
    std::ofstream(file, std::ios::app) << line(entry(40, "b")).substr(10) << '\0' << line(entry(50, "c"));
    const std::vector expected{entry(20, "last"), entry(30, "a"), entry(50, "c")};
    EXPECT_EQ(journal.entries(atSecond(0)), expected);
    // Read afresh, as every read of files this large is.
    EXPECT_EQ(journal.entries(atSecond(0)), expected);
}

// Reads keep what they decoded; after every kind of change a read must give
// exactly what a journal reading the files for the first time gives.
TEST_F(JournalTests, ReadsAfterEachChangeWhatAFirstReadGives) {
    auto line = [](const JournalEntry& each) { return OrviaJSON::encode(toJSON(each), false) + "\n"; };
    // The file's time moves on as a later write's would, past a coarse clock's tick.
    auto touchedLater = [&](const std::filesystem::path& path) {
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        double since;
        std::vector<JournalEntry> expected;
    };
    const std::vector<Step> steps{
        {"first appends", [&] { journal.append(entry(100)); journal.append(entry(200)); }, 0,
         {entry(100), entry(200)}},
        {"nothing changed", [] {}, 0, {entry(100), entry(200)}},
        {"another period", [] {}, 150, {entry(200)}},
        {"appended since", [&] { journal.append(entry(300)); }, 0, {entry(100), entry(200), entry(300)}},
        {"rotated by hand, then appended",
         [&] {
             std::filesystem::rename(file, journal.olderURL());
             journal.append(entry(400));
         },
         0, {entry(100), entry(200), entry(300), entry(400)}},
        {"written into at the same size",
         [&] {
             writeFileText(file, line(entry(401)));
             touchedLater(file);
         },
         0, {entry(100), entry(200), entry(300), entry(401)}},
        {"older generation replaced",
         [&] {
             writeFileText(journal.olderURL(), line(entry(50, "other")));
             touchedLater(journal.olderURL());
         },
         0, {entry(50, "other"), entry(401)}},
        {"appended to by another writer, then by the journal",
         [&] {
             std::ofstream(file, std::ios::app) << line(entry(402, "foreign"));
             journal.append(entry(403));
         },
         0, {entry(50, "other"), entry(401), entry(402, "foreign"), entry(403)}},
        {"cut short", [&] { writeFileText(file, line(entry(500))); }, 0, {entry(50, "other"), entry(500)}},
        {"a line being written", [&] { std::ofstream(file, std::ios::app) << line(entry(600)).substr(0, 20); }, 0,
         {entry(50, "other"), entry(500)}},
        // The line stays cut, as by a crash; the next service's journal ends it.
        {"the cut line ended by the next append", [&] { Journal(file).append(entry(700)); }, 0,
         {entry(50, "other"), entry(500), entry(700)}},
        {"current file removed", [&] { std::filesystem::remove(file); }, 0, {entry(50, "other")}},
        {"created again", [&] { journal.append(entry(800)); }, 0, {entry(50, "other"), entry(800)}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(journal.entries(atSecond(step.since)), step.expected);
        EXPECT_EQ(Journal(file).entries(atSecond(step.since)), step.expected);
    }
}

TEST_F(JournalTests, ReadsOnAcrossARealRotation) {
    journal.append(entry(100));
    EXPECT_EQ(journal.entries(atSecond(0)), std::vector{entry(100)});
    // Grown above the bound by lines that decode, so the older generation has entries to keep.
    std::string filler;
    for (double second = 101; filler.size() <= Journal::rotationBound; ++second)
        filler += OrviaJSON::encode(toJSON(entry(second)), false) + "\n";
    std::ofstream(file, std::ios::app) << filler;
    journal.append(entry(1e6));
    journal.append(entry(1e6 + 1));
    ASSERT_TRUE(std::filesystem::exists(journal.olderURL()));
    auto all = journal.entries(atSecond(0));
    EXPECT_EQ(all, Journal(file).entries(atSecond(0)));
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all.front(), entry(100));
    EXPECT_EQ(std::vector(all.end() - 2, all.end()), (std::vector{entry(1e6), entry(1e6 + 1)}));
    EXPECT_EQ(journal.entries(atSecond(1e6)), (std::vector{entry(1e6), entry(1e6 + 1)}));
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
    const std::string sub = (folder.path() / "sub").string();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"cannot use " + sub + ": a folder is in its place; run `rm -r " + sub +
                                                    "`; journal entries are not written to it"});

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
