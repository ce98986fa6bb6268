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
#include "OrviaDaemon/FrozenStore.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"

namespace orvia {
namespace {

using testing::TemporaryDirectory;

std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

/// A store over a temporary folder, whose signals are recorded rather than sent
/// and whose machine booted when the test says (by default long ago).
struct FrozenStoreTests : ::testing::Test {
    TemporaryDirectory folder;
    std::filesystem::path file = folder.path() / "state.json";
    std::vector<std::pair<int32_t, int>> signals;

    FrozenStoreTests() { bootedAt(1'000'000'000); }

    void bootedAt(long long seconds) {
        std::filesystem::create_directories(folder.path() / "proc");
        write(folder.path() / "proc/stat", "cpu  1 2 3\nintr 5\nbtime " + std::to_string(seconds) + "\nprocesses 9\n");
    }

    ProcessHost host() {
        return ProcessHost{.root = folder.path(), .sendSignal = [this](int32_t pid, int signal) {
                               signals.emplace_back(pid, signal);
                               return 0;
                           }};
    }

    std::vector<std::pair<int32_t, int>> continued(std::vector<int32_t> pids) {
        std::vector<std::pair<int32_t, int>> expected;
        for (auto pid : pids) expected.emplace_back(pid, SIGCONT);
        return expected;
    }
};

TEST_F(FrozenStoreTests, WritesItsExactTextOnEveryChange) {
    FrozenStore store(file, host());
    store.add(RunKey{AgentKind("claude"), "a1"}, {4242, 4343});
    EXPECT_EQ(read(file), R"({"claude:a1":[4242,4343]})");
    store.add(RunKey{AgentKind("codex"), "b/2"}, {});
    EXPECT_EQ(read(file), R"({"claude:a1":[4242,4343],"codex:b\/2":[]})");
    store.add(RunKey{AgentKind("claude"), "a1"}, {4444});
    EXPECT_EQ(read(file), R"({"claude:a1":[4242,4343,4444],"codex:b\/2":[]})");

    EXPECT_EQ(store.remove(RunKey{AgentKind("claude"), "a1"}), (std::vector<int32_t>{4242, 4343, 4444}));
    EXPECT_EQ(read(file), R"({"codex:b\/2":[]})");
    // Nothing to remove still rewrites the file.
    std::filesystem::remove(file);
    EXPECT_TRUE(store.remove(RunKey{AgentKind("grok"), "none"}).empty());
    EXPECT_EQ(read(file), R"({"codex:b\/2":[]})");
    EXPECT_EQ(testing::permissionBits(file), 0600);
}

TEST_F(FrozenStoreTests, ThawAllContinuesWhatAnEarlierServiceLeftAndEmptiesTheFile) {
    write(file, R"({"claude:a1":[4242,4343],"codex:b2":[]})");
    testing::LogCapture log;
    FrozenStore store(file, host());
    store.thawAll();
    EXPECT_EQ(signals, continued({4242, 4343}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"thawing 2 process(es) left frozen by a previous run"});
    EXPECT_EQ(read(file), "{}");
    EXPECT_TRUE(store.frozen().empty());
}

TEST_F(FrozenStoreTests, NoFileThawsNothingSilentlyAndLeavesAnEmptyStoreOnDisk) {
    testing::LogCapture log;
    FrozenStore store(file, host());
    store.thawAll();
    EXPECT_TRUE(signals.empty());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(read(file), "{}");
}

TEST_F(FrozenStoreTests, AMalformedFileLoadsEmptyAndIsLeftAlone) {
    for (std::string text : {R"([4242])", R"({"claude:a":[1.5]})", R"({"claude:a":[4294967296]})",
                             R"({"claude:a":"4242"})", "{\"claude:a\":[42", "", "\xff\xfe"}) {
        write(file, text);
        FrozenStore store(file, host());
        EXPECT_TRUE(store.frozen().empty()) << text;
        EXPECT_EQ(read(file), text);
    }
}

TEST_F(FrozenStoreTests, AStoreWrittenBeforeThisBootIsIgnoredAndCleared) {
    // Its ids now belong to whatever this boot started; continuing them could
    // resume a job its user stopped on purpose.
    write(file, R"({"claude:a1":[4242]})");
    bootedAt(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
        60);
    testing::LogCapture log;
    FrozenStore store(file, host());
    EXPECT_TRUE(store.frozen().empty());
    EXPECT_EQ(read(file), "{}");
    store.thawAll();
    EXPECT_TRUE(signals.empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ignoring state.json written before this boot"});
}

TEST_F(FrozenStoreTests, AStoreWrittenSinceBootIsKeptAndAnUnknownBootTimeKeepsIt) {
    write(file, R"({"claude:a1":[4242]})");
    {
        FrozenStore store(file, host());
        EXPECT_EQ(store.frozen().size(), 1u);
    }
    std::filesystem::remove(folder.path() / "proc/stat");
    FrozenStore store(file, host());
    EXPECT_EQ(store.frozen().size(), 1u);
}

TEST(FrozenStoreBootTimeTests, ReadsBtimeFromTheProcessTable) {
    TemporaryDirectory folder;
    std::filesystem::create_directories(folder.path() / "proc");
    struct Case {
        std::string text;
        std::optional<long long> seconds;
    };
    for (const auto& [text, seconds] : {Case{"cpu 1\nbtime 1772373909\n", 1772373909LL}, Case{"cpu 1\n", {}},
                                        Case{"btime x\n", {}}, Case{"btime 0\n", {}}, Case{"xbtime 5\n", {}}}) {
        write(folder.path() / "proc/stat", text);
        auto booted = FrozenStore::bootTime(folder.path());
        if (seconds)
            EXPECT_EQ(booted, Date(std::chrono::seconds(*seconds))) << text;
        else
            EXPECT_EQ(booted, std::nullopt) << text;
    }
    EXPECT_EQ(FrozenStore::bootTime(folder.path() / "missing"), std::nullopt);
}

} // namespace
} // namespace orvia
