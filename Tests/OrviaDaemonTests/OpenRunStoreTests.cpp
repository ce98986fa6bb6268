#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "LogCapture.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaDaemon/OpenRunStore.hpp"
#include "OrviaFiles/FileBackup.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/FileText.hpp"

namespace orvia {
namespace {

using testing::readFileText;
using testing::TemporaryDirectory;
using testing::writeFileText;
using Kind = AgentEvent::Kind;

const Date kT0 = dateFromSeconds(1772359200); // 2026-03-01T10:00:00Z

Date at(double seconds) { return addingSeconds(kT0, seconds); }

/// A store over a temporary folder with a made-up process table, whose
/// machine booted long ago.
struct OpenRunStoreTests : ::testing::Test {
    TemporaryDirectory folder;
    std::filesystem::path file = folder.path() / "runs.json";
    std::set<int32_t> dead;
    PolicyEngine engine{PolicySettings{}, SystemSnapshot::unknown()};

    OpenRunStoreTests() { bootedAt(1'000'000'000); }

    void bootedAt(long long seconds) {
        std::filesystem::create_directories(folder.path() / "proc");
        writeFileText(folder.path() / "proc/stat", "cpu  1 2 3\nbtime " + std::to_string(seconds) + "\n");
    }

    /// The process `pid`, started `started` ticks after boot.
    void process(int32_t pid, uint64_t started) {
        std::filesystem::create_directories(folder.path() / "proc" / std::to_string(pid));
        writeFileText(folder.path() / "proc" / std::to_string(pid) / "stat",
                      std::to_string(pid) + " (claude) S 1 1 1 0 -1 4194304 97 0 0 0 0 0 0 0 20 0 1 0 " +
                          std::to_string(started) + " 3133440 387\n");
    }

    OpenRunStore store() {
        return OpenRunStore(file, folder.path(), [this](int32_t pid) { return !dead.contains(pid); });
    }

    void feed(const std::string& session, Kind kind, double t, std::optional<int32_t> pid = std::nullopt) {
        AgentEvent event;
        event.agent = AgentKind::claude();
        event.sessionID = session;
        event.kind = kind;
        event.cwd = "/w/" + session;
        event.pid = pid;
        engine.handle(PolicyInput::Agent{event}, at(t));
    }
};

TEST_F(OpenRunStoreTests, TakesUpOnlyTheRunsWhoseAgentIsStillTheSameLivingProcess) {
    struct Case {
        const char* session;
        std::optional<int32_t> pid;
        /// Its process's start when recorded and at the take-up; absent: no such process.
        std::optional<uint64_t> recorded;
        std::optional<uint64_t> now;
        bool dies = false;
        bool takenUp;
    };
    const std::vector<Case> cases{
        {"same", 5'000'001, 100, 100, false, true},
        {"reused", 5'000'002, 200, 900, false, false},
        {"dead", 5'000'003, 300, 300, true, false},
        {"gone", 5'000'004, 400, std::nullopt, false, false},
        {"unknown-start", 5'000'005, std::nullopt, 500, false, false},
        {"no-pid", std::nullopt, std::nullopt, std::nullopt, false, false},
    };
    {
        auto before = store();
        for (const auto& c : cases) {
            if (c.recorded) process(*c.pid, *c.recorded);
            feed(c.session, Kind::promptSubmitted, 0, c.pid);
            feed(c.session, Kind::toolStarted, 10);
        }
        before.record(engine.runs());
    }
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder.path() / "proc" / std::to_string(c.pid.value_or(0)));
        if (c.now) process(*c.pid, *c.now);
        if (c.dies) dead.insert(*c.pid);
    }

    auto after = store();
    const auto runs = after.takeUp();
    std::vector<std::string> taken;
    for (const auto& run : runs) taken.push_back(run.key.session);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        EXPECT_EQ(std::ranges::count(taken, c.session), c.takenUp ? 1 : 0);
    }
    ASSERT_EQ(runs.size(), 1u);
    // As it stood, times in whole seconds.
    const orvia::Run& run = runs[0];
    const orvia::Run& recorded = engine.runs().at(run.key);
    EXPECT_EQ(run.status, RunStatus::working);
    EXPECT_TRUE(run.toolInFlight);
    EXPECT_EQ(run.cwd, "/w/same");
    EXPECT_EQ(run.startedAt, recorded.startedAt);
    EXPECT_EQ(run.lastEventAt, recorded.lastEventAt);
    EXPECT_EQ(run.stuck, recorded.stuck);
    EXPECT_EQ(run.toolCount, 1);
}

TEST_F(OpenRunStoreTests, RewritesTheFileOnlyWhenARunChangesOtherThanInItsWorkingTime) {
    process(4242, 52702);
    auto runs = store();
    feed("a", Kind::promptSubmitted, 0, 4242);
    runs.record(engine.runs());
    const std::string first = readFileText(file);
    EXPECT_NE(first.find(R"("processStart":52702)"), std::string::npos) << first;
    EXPECT_NE(first.find(R"("workingSeconds":0)"), std::string::npos) << first;

    // Ticks move the working time alone.
    for (double t : {5, 10, 15}) {
        engine.handle(PolicyInput::Tick{}, at(t));
        runs.record(engine.runs());
    }
    EXPECT_EQ(readFileText(file), first);

    feed("a", Kind::toolStarted, 20);
    runs.record(engine.runs());
    const std::string second = readFileText(file);
    EXPECT_NE(second.find(R"("toolInFlight":true)"), std::string::npos) << second;
    EXPECT_NE(second.find(R"("workingSeconds":20)"), std::string::npos) << second;

    engine.handle(PolicyInput::ProcessExited{RunKey{AgentKind::claude(), "a"}}, at(30));
    runs.record(engine.runs());
    EXPECT_EQ(readFileText(file), "[]");
}

TEST_F(OpenRunStoreTests, AFileThatCannotServeGivesNoRunsAndSaysWhy) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string logged; // the line's start; empty: nothing logged
        bool keptAside;
    };
    const std::string living = [&] {
        process(4242, 52702);
        feed("a", Kind::promptSubmitted, 0, 4242);
        return OpenRunStore::encode({OpenRun{engine.runs().begin()->second, 52702}});
    }();
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    const std::vector<Case> cases{
        {"missing", [] {}, "", false},
        {"not JSON", [&] { writeFileText(file, "[{"); }, "ignoring runs.json: ", true},
        {"a run without its key", [&] { writeFileText(file, R"([{"run":{"status":"working"}}])"); }, "ignoring runs.json: ", true},
        {"a folder in its place", [&] { std::filesystem::create_directories(file); },
         "ignoring runs.json: it cannot be read (", false},
        {"written before this boot",
         [&] {
             writeFileText(file, living);
             bootedAt(now.count() + 60);
         },
         "ignoring runs.json written before this boot", false},
        {"written before this boot, with no run",
         [&] {
             writeFileText(file, "[]");
             bootedAt(now.count() + 60);
         },
         "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        std::filesystem::remove_all(FileBackup::path(file));
        bootedAt(1'000'000'000);
        c.prepare();
        const std::string before = std::filesystem::is_regular_file(file) ? readFileText(file) : "";
        testing::LogCapture log;
        EXPECT_TRUE(store().takeUp().empty());
        const auto lines = log.lines();
        if (c.logged.empty()) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(0, c.logged.size()), c.logged) << lines[0];
        EXPECT_EQ(lines[0].ends_with("; kept as runs.json.orvia-backup"), c.keptAside) << lines[0];
        if (c.keptAside) {
            EXPECT_EQ(readFileText(FileBackup::path(file)), before);
        }
    }
    // The same file read since boot is taken up: only the boot made it fail.
    std::filesystem::remove_all(file);
    bootedAt(1'000'000'000);
    writeFileText(file, living);
    EXPECT_EQ(store().takeUp().size(), 1u);
}

} // namespace
} // namespace orvia
