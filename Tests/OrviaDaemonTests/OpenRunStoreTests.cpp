#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LogCapture.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/PolicyTexts.hpp"
#include "OrviaDaemon/OpenRunStore.hpp"
#include "OrviaFiles/FileBackup.hpp"
#include "OrviaFiles/FileTime.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "OrviaPlatform/ProcessInfoReader.hpp"
#include "TestSupport/Eventually.hpp"
#include "TestSupport/FifoGuard.hpp"
#include "TestSupport/FileText.hpp"
#include "TestSupport/DescriptorExhaustion.hpp"
#include "TestSupport/OwnedProcess.hpp"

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

    /// The process `pid` named `name`, started `started` ticks after boot,
    /// running `program` (none: its executable cannot be read).
    void process(int32_t pid, uint64_t started, std::optional<std::string> program = "/usr/bin/claude",
                 const std::string& name = "claude") {
        const auto dir = folder.path() / "proc" / std::to_string(pid);
        std::filesystem::create_directories(dir);
        writeFileText(dir / "stat", std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 4194304 97 0 0 0 0 0 0 0 20 0 1 0 " +
                                        std::to_string(started) + " 3133440 387\n");
        writeFileText(dir / "comm", name + "\n");
        std::filesystem::remove(dir / "exe");
        if (program) std::filesystem::create_symlink(*program, dir / "exe");
    }

    /// A store for `user`; the fake processes are this test's user's. Its
    /// clock stands still, so its writes take no time and none waits.
    OpenRunStore store(uint32_t user = ::getuid()) {
        return OpenRunStore(file, folder.path(), [this](int32_t pid) { return !dead.contains(pid); }, user,
                            [] { return OpenRunStore::Clock::time_point{}; });
    }

    static std::vector<std::string> sessions(const std::vector<orvia::Run>& runs) {
        std::vector<std::string> names;
        for (const auto& run : runs) names.push_back(run.key.session);
        return names;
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
    enum class Found { alive, gone, neither };
    struct Case {
        const char* session;
        std::optional<int32_t> pid;
        /// Its process's start when recorded and at the take-up; absent: no such process.
        std::optional<uint64_t> recorded;
        std::optional<uint64_t> now;
        bool dies = false;
        Found found;
        /// Its program when recorded and at the take-up (as /proc/<pid>/exe
        /// reads), and its name at the take-up.
        std::optional<std::string> program = "/usr/bin/claude";
        std::optional<std::string> programNow = "/usr/bin/claude";
        std::string nameNow = "claude";
        /// The log line it leaves; empty: none.
        std::string logged = "";
    };
    const std::string moved = "/opt/claude/bin/agent";
    const std::vector<Case> cases{
        {"same", 5'000'001, 100, 100, false, Found::alive},
        {"reused", 5'000'002, 200, 900, false, Found::gone},
        {"dead", 5'000'003, 300, 300, true, Found::gone},
        {"gone", 5'000'004, 400, std::nullopt, false, Found::gone},
        {"unknown-start", 5'000'005, std::nullopt, 500, false, Found::neither},
        {"no-pid", std::nullopt, std::nullopt, std::nullopt, false, Found::neither},
        {"another-program", 5'000'006, 600, 600, false, Found::neither, "/usr/bin/claude", "/usr/bin/python3",
         "python3", "not taking up claude:another-program: its process 5000006 is no Claude Code process"},
        // A file of an earlier version: the process alone tells.
        {"program-unknown", 5'000'007, 700, 700, false, Found::alive, std::nullopt, "/usr/bin/claude"},
        {"exe-unreadable", 5'000'008, 800, 800, false, Found::alive, std::nullopt, std::nullopt},
        {"exe-unreadable-no-agent", 5'000'009, 900, 900, false, Found::neither, std::nullopt, std::nullopt, "sleep",
         "not taking up claude:exe-unreadable-no-agent: its process 5000009 is no Claude Code process"},
        {"no-agent", 5'000'010, 1000, 1000, false, Found::neither, "/usr/bin/sleep", "/usr/bin/sleep", "sleep"},
        {"no-agent-recorded-as-one", 5'000'011, 1100, 1100, false, Found::neither, moved, "/usr/bin/sleep", "sleep"},
        {"replaced-in-place", 5'000'012, 1200, 1200, false, Found::alive, moved, moved + " (deleted)", "agent"},
        {"moved-aside-and-removed", 5'000'013, 1300, 1300, false, Found::alive, moved,
         "/opt/.claude-Xy12/bin/agent (deleted)", "agent"},
        {"removed-under-another-name", 5'000'014, 1400, 1400, false, Found::neither, moved,
         "/opt/.claude-Xy12/bin/sleep (deleted)", "sleep"},
    };
    {
        auto before = store();
        for (const auto& c : cases) {
            if (c.recorded) process(*c.pid, *c.recorded, c.program);
            feed(c.session, Kind::promptSubmitted, 0, c.pid);
            feed(c.session, Kind::toolStarted, 10);
        }
        before.record(engine.runs(), at(10));
    }
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder.path() / "proc" / std::to_string(c.pid.value_or(0)));
        if (c.now) process(*c.pid, *c.now, c.programNow, c.nameNow);
        if (c.dies) dead.insert(*c.pid);
    }

    auto after = store();
    testing::LogCapture log;
    const auto found = after.takeUp();
    const auto alive = sessions(found.alive), gone = sessions(found.gone);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        EXPECT_EQ(std::ranges::count(alive, c.session), c.found == Found::alive ? 1 : 0);
        EXPECT_EQ(std::ranges::count(gone, c.session), c.found == Found::gone ? 1 : 0);
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
    EXPECT_EQ(found.seenUntil, at(10));
    const auto same = std::ranges::find(found.alive, std::string("same"), [](const auto& run) { return run.key.session; });
    ASSERT_NE(same, found.alive.end());
    // As it stood, times in whole seconds.
    const orvia::Run& run = *same;
    const orvia::Run& recorded = engine.runs().at(run.key);
    EXPECT_EQ(run.status, RunStatus::working);
    EXPECT_TRUE(run.toolInFlight);
    EXPECT_EQ(run.cwd, "/w/same");
    EXPECT_EQ(run.startedAt, recorded.startedAt);
    EXPECT_EQ(run.lastEventAt, recorded.lastEventAt);
    EXPECT_EQ(run.stuck, recorded.stuck);
    EXPECT_EQ(run.toolCount, 1);
}

// While a run works the file's time says when the service last saw it, so
// the next start knows how much of its working time a service saw.
TEST_F(OpenRunStoreTests, RewritesTheFileOnlyWhenARunChangesOtherThanInItsWorkingTime) {
    process(4242, 52702);
    auto runs = store();
    feed("a", Kind::promptSubmitted, 0, 4242);
    runs.record(engine.runs(), at(0));
    const std::string first = readFileText(file);
    EXPECT_NE(first.find(R"("processStart":52702)"), std::string::npos) << first;
    EXPECT_NE(first.find(R"("processPath":"/usr/bin/claude")"), std::string::npos) << first;
    EXPECT_NE(first.find(R"("workingSeconds":0)"), std::string::npos) << first;
    EXPECT_EQ(FileTime::modifiedAt(file), at(0));

    // Ticks move the working time alone.
    for (double t : {5, 10, 15}) {
        engine.handle(PolicyInput::Tick{}, at(t));
        runs.record(engine.runs(), at(t));
    }
    EXPECT_EQ(readFileText(file), first);
    EXPECT_EQ(FileTime::modifiedAt(file), at(15));

    feed("a", Kind::toolStarted, 20);
    runs.record(engine.runs(), at(20));
    const std::string second = readFileText(file);
    EXPECT_NE(second.find(R"("toolInFlight":true)"), std::string::npos) << second;
    EXPECT_NE(second.find(R"("workingSeconds":20)"), std::string::npos) << second;

    // An idle run has no working time to count.
    feed("a", Kind::turnStopped, 25);
    runs.record(engine.runs(), at(25));
    engine.handle(PolicyInput::Tick{}, at(30));
    runs.record(engine.runs(), at(30));
    EXPECT_EQ(FileTime::modifiedAt(file), at(25));

    engine.handle(PolicyInput::ProcessExited{{RunKey{AgentKind::claude(), "a"}}}, at(30));
    runs.record(engine.runs(), at(30));
    EXPECT_EQ(readFileText(file), "[]");
}

// The pid of a run's process, reused by a later process, is not the agent.
TEST_F(OpenRunStoreTests, ARunStillRunsOnlyWhileItsPidNamesTheProcessItStartedWith) {
    process(4242, 52702);
    auto runs = store();
    feed("a", Kind::promptSubmitted, 0, 4242);
    runs.record(engine.runs(), at(0));
    const orvia::Run run = engine.runs().begin()->second;
    EXPECT_TRUE(runs.stillRuns(run));
    process(4242, 99999);
    EXPECT_FALSE(runs.stillRuns(run));
    process(4242, 52702);
    dead.insert(4242);
    EXPECT_FALSE(runs.stillRuns(run));
}

// Only the kernel's answer that a run's process is gone, or another start
// read at its pid, ends the run: a start that cannot be read for want of
// descriptors, or a record cut short, says nothing of the process. The log
// says so once.
TEST_F(OpenRunStoreTests, AStartThatCannotBeReadLeavesTheRunOpen) {
    process(4242, 52702);
    auto runs = store();
    feed("a", Kind::promptSubmitted, 0, 4242);
    runs.record(engine.runs(), at(0));
    const orvia::Run run = engine.runs().begin()->second;
    const std::string unread = "could not read when process 4242 started (Too many open files); its runs stay open "
                               "until it can be read";
    testing::LogCapture log;
    {
        testing::DescriptorExhaustion exhausted;
        EXPECT_TRUE(runs.stillRuns(run));
        EXPECT_TRUE(runs.exitedRuns(engine.runs()).empty());
    }
    EXPECT_EQ(log.lines(), std::vector<std::string>{unread});

    writeFileText(folder.path() / "proc/4242/stat", "4242 (claude) S 1 1 1 0 -1\n");
    EXPECT_TRUE(runs.stillRuns(run));
    std::filesystem::remove_all(folder.path() / "proc/4242");
    EXPECT_FALSE(runs.stillRuns(run));
    EXPECT_EQ(runs.exitedRuns(engine.runs()).size(), 1u);
}

// The start's one read of the file is tried again while descriptors run
// short for a moment, so the runs it holds are not given up.
TEST_F(OpenRunStoreTests, TheTakeUpReadsTheFileOnceDescriptorsAreBack) {
    process(4242, 52702);
    feed("a", Kind::promptSubmitted, 0, 4242);
    store().record(engine.runs(), at(0));
    dead.insert(4242);
    std::optional<testing::DescriptorExhaustion> exhausted;
    int pauses = 0;
    // The descriptors come back during the take-up's first pause.
    OpenRunStore next(file, folder.path(), [this](int32_t pid) { return !dead.contains(pid); }, ::getuid(),
                      [] { return OpenRunStore::Clock::time_point{}; },
                      [&](std::chrono::milliseconds) {
                          ++pauses;
                          exhausted.reset();
                      });
    exhausted.emplace();
    const auto found = next.takeUp();
    exhausted.reset();
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(sessions(found.gone), std::vector<std::string>{"a"});
}

// The runs whose process is gone or was replaced are found in one pass that
// asks about each process once, however many runs it holds.
TEST_F(OpenRunStoreTests, ExitedRunsAreFoundAskingAboutEachProcessOnce) {
    process(4242, 52702);
    process(5000, 100);
    process(6000, 200);
    std::map<int32_t, int> asked;
    auto isAlive = [&](int32_t pid) {
        ++asked[pid];
        return !dead.contains(pid);
    };
    OpenRunStore runs(file, folder.path(), isAlive, ::getuid(), [] { return OpenRunStore::Clock::time_point{}; });
    for (const char* session : {"a1", "a2", "a3"}) feed(session, Kind::promptSubmitted, 0, 4242);
    for (const char* session : {"b1", "b2"}) feed(session, Kind::promptSubmitted, 0, 5000);
    feed("c1", Kind::promptSubmitted, 0, 6000);
    feed("no-pid", Kind::promptSubmitted, 0);
    runs.record(engine.runs(), at(0));
    process(5000, 999);
    dead.insert(6000);
    asked.clear();

    std::vector<std::string> exited;
    for (const orvia::Run* run : runs.exitedRuns(engine.runs())) exited.push_back(run->key.session);
    std::ranges::sort(exited);
    EXPECT_EQ(exited, (std::vector<std::string>{"b1", "b2", "c1"}));
    EXPECT_EQ(asked, (std::map<int32_t, int>{{4242, 1}, {5000, 1}, {6000, 1}}));
}

// An update moves the agent's package folder aside and removes it while the
// agent runs: its run is taken up all the same. A program of the user's that
// is no agent is not, even with its path recorded under an agent's folder.
TEST_F(OpenRunStoreTests, TakesUpAnAgentWhosePackageWasMovedAsideAndRemovedAndNoOtherProgram) {
    const std::filesystem::path sleepProgram = std::filesystem::canonical("/bin/sleep");
    const auto lib = std::filesystem::canonical(folder.path()) / "lib";
    const auto package = lib / "claude";
    const auto agentProgram = package / "bin" / "worker";
    std::filesystem::create_directories(agentProgram.parent_path());
    std::filesystem::copy_file(sleepProgram, agentProgram);
    testing::OwnedProcess agent({agentProgram.string(), "600"}, {}, folder.path() / "agent.log");
    testing::OwnedProcess other({sleepProgram.string(), "600"}, {}, folder.path() / "other.log");
    // Each runs its own program once it has called exec.
    ASSERT_TRUE(testing::eventually([&] {
        return ProcessInfoReader::path(agent.pid()) == agentProgram.string() &&
               ProcessInfoReader::path(other.pid()) == sleepProgram.string();
    }));
    feed("agent", Kind::promptSubmitted, 0, agent.pid());
    feed("other", Kind::promptSubmitted, 0, other.pid());
    feed("other-as-agent", Kind::promptSubmitted, 0, other.pid());
    auto live = [&] { return OpenRunStore(file, "/", ProcessInfoReader::isAlive, ::getuid()); };
    live().record(engine.runs(), std::chrono::system_clock::now());
    // The file says the other program lay in an agent's folder.
    const std::string recorded = readFileText(file);
    const std::string otherRecord = R"("processPath":")" + sleepProgram.string() + "\"";
    const auto last = recorded.rfind(otherRecord);
    ASSERT_NE(last, std::string::npos) << recorded;
    writeFileText(file, recorded.substr(0, last) + R"("processPath":")" + (package / "bin" / "sleep").string() +
                            "\"" + recorded.substr(last + otherRecord.size()));

    std::filesystem::rename(package, lib / ".claude-Xy12");
    std::filesystem::remove_all(lib / ".claude-Xy12");
    ASSERT_EQ(ProcessInfoReader::program(agent.pid())->removed, true);

    testing::LogCapture log;
    const auto found = live().takeUp();
    EXPECT_EQ(sessions(found.alive), std::vector<std::string>{"agent"});
    EXPECT_TRUE(found.gone.empty());
    for (const char* session : {"other", "other-as-agent"}) {
        EXPECT_TRUE(log.contains("not taking up claude:" + std::string(session) + ": its process " +
                                 std::to_string(other.pid()) + " is no Claude Code process"))
            << session;
    }
}

// npm's agent runs as a script of node's, and keeps node's name unless it
// gives itself a title: the hook found it as the agent, so the take-up does.
// Node running any other script is no agent.
TEST_F(OpenRunStoreTests, TakesUpAnAgentNodeRunsFromItsPackageAndNoOtherScriptOfNodes) {
    const auto base = std::filesystem::canonical(folder.path());
    const auto node = base / "bin" / "node";
    std::filesystem::create_directories(node.parent_path());
    std::filesystem::copy_file(std::filesystem::canonical("/bin/sh"), node);
    // A script that waits without a child of its own: the FIFO, opened for
    // reading and writing, never gives a line.
    const auto fifo = base / "never";
    testing::makeFifo(fifo);
    auto script = [&](const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        writeFileText(path, "read line <>'" + fifo.string() + "'\n");
        return path.string();
    };
    const std::string agentScript = script(base / "lib/node_modules/@anthropic-ai/claude-code/cli.js");
    const std::string otherScript = script(base / "srv/app/server.js");
    testing::OwnedProcess agent({node.string(), agentScript, "--resume"}, {}, folder.path() / "agent.log");
    testing::OwnedProcess other({node.string(), otherScript}, {}, folder.path() / "other.log");
    ASSERT_TRUE(testing::eventually([&] {
        return ProcessInfoReader::name(agent.pid()) == "node" && ProcessInfoReader::name(other.pid()) == "node";
    }));
    feed("agent", Kind::promptSubmitted, 0, agent.pid());
    feed("other", Kind::promptSubmitted, 0, other.pid());
    auto live = [&] { return OpenRunStore(file, "/", ProcessInfoReader::isAlive, ::getuid()); };
    live().record(engine.runs(), std::chrono::system_clock::now());

    testing::LogCapture log;
    const auto found = live().takeUp();
    EXPECT_EQ(sessions(found.alive), std::vector<std::string>{"agent"});
    EXPECT_TRUE(found.gone.empty());
    EXPECT_TRUE(log.contains("not taking up claude:other: its process " + std::to_string(other.pid()) +
                             " is no Claude Code process"));
    EXPECT_TRUE(agent.running() && other.running()) << "both still wait on the FIFO";
}

// Only the user's own agents: a process of another user with the recorded
// pid, start and program is not taken up.
TEST_F(OpenRunStoreTests, AProcessOfAnotherUserIsNotTakenUp) {
    process(4242, 52702);
    feed("a", Kind::promptSubmitted, 0, 4242);
    store().record(engine.runs(), at(0));

    testing::LogCapture log;
    const auto stranger = store(::getuid() + 1).takeUp();
    EXPECT_TRUE(stranger.alive.empty());
    EXPECT_TRUE(stranger.gone.empty());
    EXPECT_TRUE(log.contains("not taking up claude:a: its process 4242 is another user's"));
    EXPECT_EQ(store().takeUp().alive.size(), 1u);
}

// What the service writes, its next start reads: long last messages keep only
// what the texts show, and a file that would pass the reader's bounds leaves
// out first the runs no start can take up, never a working run of a living agent.
TEST_F(OpenRunStoreTests, WritesOnlyWhatTheNextStartReadsAndKeepsAWorkingRunOfALivingAgent) {
    struct Case {
        const char* name;
        std::size_t strangers;  // runs without a known process
        std::size_t folderBytes;
        std::size_t idle;  // idle runs of a known process
        std::size_t messageBytes;
        bool leavesOut;
    };
    const std::vector<Case> cases{
        {"three turns with last messages of megabytes", 0, 10, 3, 3'000'000, false},
        {"more runs than a start reads", OpenRunStore::maxRuns + 200, 10, 0, 0, true},
        {"runs in long folders", 10, 2'000'000, 0, 0, true},
        {"idle runs of known processes in long folders", 0, 2'000'000, 10, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        engine = PolicyEngine{PolicySettings{}, SystemSnapshot::unknown()};
        // More runs than one engine keeps open: the rest come from another.
        PolicyEngine more{PolicySettings{}, SystemSnapshot::unknown()};
        process(4242, 52702);
        auto event = [&](const std::string& session, Kind kind, std::optional<int32_t> pid, std::size_t folderBytes,
                         std::optional<std::string> message = std::nullopt, PolicyEngine* into = nullptr) {
            AgentEvent e;
            e.agent = AgentKind::claude();
            e.sessionID = session;
            e.kind = kind;
            e.cwd = "/w/" + std::string(folderBytes, 'f');
            e.pid = pid;
            e.message = std::move(message);
            (into ? *into : engine).handle(PolicyInput::Agent{e}, at(0));
        };
        for (std::size_t i = 0; i < c.strangers; ++i)
            event("a" + std::to_string(i), Kind::promptSubmitted, {}, c.folderBytes, std::nullopt,
                  i < PolicyEngine::maxRuns / 2 ? &engine : &more);
        for (std::size_t i = 0; i < c.idle; ++i) {
            const std::string session = "i" + std::to_string(i);
            event(session, Kind::promptSubmitted, 4242, c.folderBytes);
            event(session, Kind::turnStopped, 4242, c.folderBytes, std::string(c.messageBytes + 1, 'm'));
        }
        // Last in the file's order.
        event("zz-working", Kind::promptSubmitted, 4242, 10);
        event("zz-working", Kind::toolStarted, 4242, 10);

        testing::LogCapture log;
        PolicyEngine::Runs runs = engine.runs();
        runs.insert(more.runs().begin(), more.runs().end());
        store().record(runs, at(0));
        const auto size = std::filesystem::file_size(file);
        EXPECT_LE(size, OpenRunStore::maxFileBytes);
        const bool logged = std::ranges::any_of(log.lines(), [](const std::string& line) {
            return line.starts_with("left ") && line.find(" open runs out of runs.json") != std::string::npos;
        });
        EXPECT_EQ(logged, c.leavesOut);

        const auto found = store().takeUp();
        ASSERT_FALSE(found.alive.empty());
        const auto working = std::ranges::find(found.alive, std::string("zz-working"),
                                               [](const orvia::Run& run) { return run.key.session; });
        ASSERT_NE(working, found.alive.end());
        EXPECT_EQ(working->status, RunStatus::working);
        if (!c.leavesOut) {
            EXPECT_EQ(found.alive.size(), c.idle + 1);
        }
        for (const auto& run : found.alive) {
            if (run.lastMessage) {
                EXPECT_EQ(*run.lastMessage, std::string(std::min(PolicyTexts::lastMessageCharacters, c.messageBytes + 1), 'm'));
            }
        }
    }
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
        return OpenRunStore::encode({OpenRun{engine.runs().begin()->second, 52702, "/usr/bin/claude"}});
    }();
    // Runs a service could take up, one more than it keeps open.
    const std::string tooMany = [&] {
        std::vector<OpenRun> runs;
        for (std::size_t i = 0; i <= OpenRunStore::maxRuns; ++i) {
            OpenRun open{engine.runs().begin()->second, 52702, "/usr/bin/claude"};
            open.run.key.session = "a" + std::to_string(i);
            runs.push_back(std::move(open));
        }
        return OpenRunStore::encode(runs);
    }();
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    const std::vector<Case> cases{
        {"missing", [] {}, "", false},
        {"not JSON", [&] { writeFileText(file, "[{"); }, "ignoring runs.json: ", true},
        {"a run without its key", [&] { writeFileText(file, R"([{"run":{"status":"working"}}])"); }, "ignoring runs.json: ", true},
        {"more runs than a service keeps open", [&] { writeFileText(file, tooMany); },
         "ignoring runs.json: it holds 1001 runs, more than 1000", true},
        // Nothing was in it to leave out: the first save names it.
        {"a folder in its place", [&] { std::filesystem::create_directories(file); }, "", false},
        {"a FIFO in its place", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "cannot use " + file.string() + ": it is not a regular file; run `rm " + file.string() +
             "`; the service started without it",
         false},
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
        const auto found = store().takeUp();
        EXPECT_TRUE(found.alive.empty());
        EXPECT_TRUE(found.gone.empty());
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
    EXPECT_EQ(store().takeUp().alive.size(), 1u);
}

} // namespace
} // namespace orvia

namespace orvia {
namespace {

// As many runs as the engine keeps open, each with the longest texts a hook
// sends, fit the file whole, and the next start takes up every one of them.
TEST_F(OpenRunStoreTests, EveryOpenRunWithTheLongestTextsIsKeptAndTakenUp) {
    process(4242, 52702);
    for (std::size_t i = 0; i < PolicyEngine::maxRuns; ++i) {
        const std::string number = std::to_string(i);
        AgentEvent e;
        e.agent = AgentKind::claude();
        e.sessionID = "s" + number + std::string(4096 - 1 - number.size(), 's');
        e.kind = Kind::promptSubmitted;
        e.cwd = "/w/" + std::string(4096 - 3 - number.size(), 'd') + number;
        e.transcriptPath = "/t/" + std::string(4096 - 3, 't');
        e.message = std::string(16 * 1024, 'm');
        e.pid = 4242;
        engine.handle(PolicyInput::Agent{e}, at(0));
    }
    ASSERT_EQ(engine.runs().size(), PolicyEngine::maxRuns);
    testing::LogCapture log;
    store().record(engine.runs(), at(0));
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    EXPECT_EQ(store().takeUp().alive.size(), PolicyEngine::maxRuns);
}

// A change right after the write of a large file waits as long as the
// spacing says, then the next record writes it; a small file is written at once.
TEST_F(OpenRunStoreTests, AChangeSoonAfterALargeWriteWaitsForTheSpacing) {
    process(4242, 52702);
    // Each reading of the clock moves it on by 10 ms: a write takes 10 ms.
    OpenRunStore::Clock::time_point clock{};
    OpenRunStore runs(file, folder.path(), [](int32_t) { return true; }, ::getuid(), [&] {
        clock += std::chrono::milliseconds(10);
        return clock;
    });
    feed("a", Kind::promptSubmitted, 0, 4242);
    EXPECT_EQ(runs.record(engine.runs(), at(0)), std::nullopt);
    feed("a", Kind::toolStarted, 0);
    EXPECT_EQ(runs.record(engine.runs(), at(0)), std::nullopt);
    EXPECT_NE(readFileText(file).find(R"("toolInFlight":true)"), std::string::npos);
    feed("a", Kind::toolFinished, 0);

    AgentEvent large;
    large.agent = AgentKind::claude();
    large.sessionID = "large";
    large.kind = Kind::promptSubmitted;
    large.cwd = "/w/" + std::string(OpenRunStore::spacedFromBytes, 'f');
    engine.handle(PolicyInput::Agent{large}, at(0));
    EXPECT_EQ(runs.record(engine.runs(), at(0)), std::nullopt);
    const std::string first = readFileText(file);

    feed("a", Kind::toolStarted, 1);
    const auto wait = runs.record(engine.runs(), at(1));
    ASSERT_TRUE(wait);
    EXPECT_GT(*wait, std::chrono::milliseconds(0));
    EXPECT_LE(*wait, std::chrono::milliseconds(40));
    EXPECT_EQ(readFileText(file), first);

    clock += std::chrono::milliseconds(40);
    EXPECT_EQ(runs.record(engine.runs(), at(2)), std::nullopt);
    EXPECT_NE(readFileText(file).find(R"("toolInFlight":true)"), std::string::npos);
}

} // namespace
} // namespace orvia
