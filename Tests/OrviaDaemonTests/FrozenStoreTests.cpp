/*
 * Tests `FrozenStore`, which keeps the processes of each run in a JSON file, rewrites that file on
 * every change and, on `thawAll`, continues with SIGCONT the recorded processes that still match,
 * then empties the file. The fixture builds a fake process table under a temporary folder:
 * /proc/stat supplies the boot time, and per-pid stat files supply parent and start time. Signals
 * are recorded rather than sent. A store file older than the boot is dropped and cleared, and a
 * malformed one loads empty and is left unchanged. `BootTime::read` is tested on its own for
 * parsing btime.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "LogCapture.hpp"
#include "OrviaDaemon/BootTime.hpp"
#include "OrviaDaemon/FrozenStore.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/FileText.hpp"

namespace orvia {
namespace {

using testing::TemporaryDirectory;
using testing::readFileText;
using testing::writeFileText;

/// A store over a temporary folder, whose signals are recorded rather than sent
/// and whose machine booted when the test says (by default long ago).
struct FrozenStoreTests : ::testing::Test {
    TemporaryDirectory folder;
    std::filesystem::path file = folder.path() / "state.json";
    // Each (pid, signal) pair in the order the store sent it.
    std::vector<std::pair<int32_t, int>> signals;

    // Boots the fake machine at 1,000,000,000 seconds after the epoch, well before any file a test
    // writes, so stored files count as written since boot.
    FrozenStoreTests() { bootedAt(1'000'000'000); }

    void bootedAt(long long seconds) {
        std::filesystem::create_directories(folder.path() / "proc");
        // The btime line sits among other lines, as in a real /proc/stat.
        writeFileText(folder.path() / "proc/stat", "cpu  1 2 3\nintr 5\nbtime " + std::to_string(seconds) + "\nprocesses 9\n");
    }

    ProcessHost host() {
        // Records the signal instead of sending it and reports 0.
        return ProcessHost{.root = folder.path(), .sendSignal = [this](int32_t pid, int signal) {
                               signals.emplace_back(pid, signal);
                               return 0;
                           }};
    }

    // The expected record for continuing these pids in the given order.
    std::vector<std::pair<int32_t, int>> continued(std::vector<int32_t> pids) {
        std::vector<std::pair<int32_t, int>> expected;
        for (auto pid : pids) expected.emplace_back(pid, SIGCONT);
        return expected;
    }
};

// A process with a start time or root flag is written as an object, and a bare pid as a number.
// Keys are "agent:id" in sorted order, "/" is written as "\/", and adding to an existing run
// appends. `remove` returns the run's pids in stored order and drops its key. The file mode is
// 0600.
TEST_F(FrozenStoreTests, WritesItsExactTextOnEveryChange) {
    FrozenStore store(file, host());
    store.add(RunKey{AgentKind("claude"), "a1"}, {{.pid = 4242, .startTime = 52702, .root = true}, {.pid = 4343}});
    EXPECT_EQ(readFileText(file), R"({"claude:a1":[{"pid":4242,"root":true,"start":52702},4343]})");
    store.add(RunKey{AgentKind("codex"), "b/2"}, {});
    EXPECT_EQ(readFileText(file), R"({"claude:a1":[{"pid":4242,"root":true,"start":52702},4343],"codex:b\/2":[]})");
    store.add(RunKey{AgentKind("claude"), "a1"}, {{.pid = 4444, .startTime = 0}});
    EXPECT_EQ(readFileText(file),
              R"({"claude:a1":[{"pid":4242,"root":true,"start":52702},4343,{"pid":4444,"start":0}],"codex:b\/2":[]})");

    EXPECT_EQ(store.remove(RunKey{AgentKind("claude"), "a1"}), (std::vector<int32_t>{4242, 4343, 4444}));
    EXPECT_EQ(readFileText(file), R"({"codex:b\/2":[]})");
    // Nothing to remove still rewrites the file.
    std::filesystem::remove(file);
    EXPECT_TRUE(store.remove(RunKey{AgentKind("grok"), "none"}).empty());
    EXPECT_EQ(readFileText(file), R"({"codex:b\/2":[]})");
    EXPECT_EQ(testing::permissionBits(file), 0600);
}

TEST_F(FrozenStoreTests, ThawAllContinuesWhatAnEarlierServiceLeftAndEmptiesTheFile) {
    // The empty codex list adds nothing, so two processes are continued and counted in the log.
    writeFileText(file, R"({"claude:a1":[4242,4343],"codex:b2":[]})");
    testing::LogCapture log;
    FrozenStore store(file, host());
    store.thawAll();
    EXPECT_EQ(signals, continued({4242, 4343}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"thawing 2 process(es) left frozen by a previous run"});
    EXPECT_EQ(readFileText(file), "{}");
    EXPECT_TRUE(store.frozen().empty());
}

TEST_F(FrozenStoreTests, ThawAllContinuesRootsWithTheirChildrenAndLeavesReusedPidsAlone) {
    // The agent 5000000 has started 5000002 since it was recorded; 5000001
    // ended and its pid now names a later program; 5000003 was recorded
    // without a start time, as earlier versions wrote every process.
    const int32_t P = 5'000'000;
    // Writes a fake /proc/<pid>/stat with the stopped state T, the parent as the fourth field and
    // the start time as the twenty-second.
    auto stat = [&](int32_t pid, int32_t parent, uint64_t started) {
        std::filesystem::create_directories(folder.path() / "proc" / std::to_string(pid));
        writeFileText(folder.path() / "proc" / std::to_string(pid) / "stat",
              std::to_string(pid) + " (x) T " + std::to_string(parent) +
                  " 1 1 0 -1 4194304 97 0 0 0 0 0 0 0 20 0 1 0 " + std::to_string(started) + " 3133440 387\n");
    };
    // P matches its recorded start 100, and P+1's 900 does not match the recorded 200. P+2 is an
    // unrecorded child of P. P+3 has no recorded start, so it is kept unchecked.
    stat(P, 1, 100);
    stat(P + 1, 1, 900);
    stat(P + 2, P, 400);
    stat(P + 3, 1, 300);
    writeFileText(file, R"({"claude:a1":[{"pid":5000000,"root":true,"start":100},{"pid":5000001,"start":200},5000003]})");
    testing::LogCapture log;
    FrozenStore store(file, host());
    // `live` keeps P and P+3, drops the reused P+1 and includes no unrecorded children.
    EXPECT_EQ(store.live(RunKey{AgentKind("claude"), "a1"}), (std::vector<int32_t>{P, P + 3}));
    store.thawAll();
    // Three continues: P+3, then the child P+2 before its root P.
    EXPECT_EQ(signals, continued({P + 3, P + 2, P}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"thawing 3 process(es) left frozen by a previous run"});
    EXPECT_EQ(readFileText(file), "{}");

    // A root whose pid was reused is left alone with whatever runs below it.
    signals.clear();
    // The recorded start 99 differs from P's 100, so neither P nor its child P+2 is signalled.
    writeFileText(file, R"({"claude:a1":[{"pid":5000000,"root":true,"start":99}]})");
    FrozenStore reused(file, host());
    reused.thawAll();
    EXPECT_TRUE(signals.empty());
}

TEST_F(FrozenStoreTests, NoFileThawsNothingSilentlyAndLeavesAnEmptyStoreOnDisk) {
    testing::LogCapture log;
    FrozenStore store(file, host());
    store.thawAll();
    EXPECT_TRUE(signals.empty());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(readFileText(file), "{}");
}

TEST_F(FrozenStoreTests, AMalformedFileLoadsEmptyAndIsLeftAlone) {
    // Each text is rejected: a top-level array, a fractional pid, a pid of 2^32, a string list,
    // truncated JSON, empty text, bytes that are not UTF-8, an object without a pid and a negative
    // start. The store loads empty, and the file keeps its text.
    for (std::string text : {R"([4242])", R"({"claude:a":[1.5]})", R"({"claude:a":[4294967296]})",
                             R"({"claude:a":"4242"})", "{\"claude:a\":[42", "", "\xff\xfe",
                             R"({"claude:a":[{"start":5}]})", R"({"claude:a":[{"pid":4242,"start":-1}]})"}) {
        writeFileText(file, text);
        FrozenStore store(file, host());
        EXPECT_TRUE(store.frozen().empty()) << text;
        EXPECT_EQ(readFileText(file), text);
    }
}

TEST_F(FrozenStoreTests, AStoreWrittenBeforeThisBootIsIgnoredAndCleared) {
    // Its ids now belong to whatever this boot started; continuing them could
    // resume a job its user stopped on purpose.
    writeFileText(file, R"({"claude:a1":[4242]})");
    // The boot is set 60 s in the future, so the file just written predates it.
    bootedAt(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
        60);
    testing::LogCapture log;
    FrozenStore store(file, host());
    EXPECT_TRUE(store.frozen().empty());
    EXPECT_EQ(readFileText(file), "{}");
    store.thawAll();
    EXPECT_TRUE(signals.empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ignoring state.json written before this boot"});
}

// The file is kept after the default early boot, and also once /proc/stat is gone and the boot
// time cannot be read.
TEST_F(FrozenStoreTests, AStoreWrittenSinceBootIsKeptAndAnUnknownBootTimeKeepsIt) {
    writeFileText(file, R"({"claude:a1":[4242]})");
    {
        FrozenStore store(file, host());
        EXPECT_EQ(store.frozen().size(), 1u);
    }
    std::filesystem::remove(folder.path() / "proc/stat");
    FrozenStore store(file, host());
    EXPECT_EQ(store.frozen().size(), 1u);
}

TEST(BootTime, ReadsBtimeFromTheProcessTable) {
    TemporaryDirectory folder;
    std::filesystem::create_directories(folder.path() / "proc");
    struct Case {
        std::string text;
        std::optional<long long> seconds;
    };
    // Only a plain positive btime line is read. Missing, non-numeric, zero, prefixed and oversized
    // values give no time. 9223372036 is the largest value these cases accept.
    for (const auto& [text, seconds] : {Case{"cpu 1\nbtime 1772373909\n", 1772373909LL}, Case{"cpu 1\n", {}},
                                        Case{"btime x\n", {}}, Case{"btime 0\n", {}}, Case{"xbtime 5\n", {}},
                                        // Beyond what the clock can hold: unknown, never wrapped around.
                                        Case{"btime 9223372036854775807\n", {}}, Case{"btime 9300000000\n", {}},
                                        Case{"btime 9223372036\n", 9223372036LL}}) {
        writeFileText(folder.path() / "proc/stat", text);
        auto booted = BootTime::read(folder.path());
        if (seconds)
            EXPECT_EQ(booted, Date(std::chrono::seconds(*seconds))) << text;
        else
            EXPECT_EQ(booted, std::nullopt) << text;
    }
    // A root with no process table gives no boot time.
    EXPECT_EQ(BootTime::read(folder.path() / "missing"), std::nullopt);
}

} // namespace
} // namespace orvia
