#include <gtest/gtest.h>

#include "OrviaCore/PolicyTexts.hpp"
#include "OrviaCoreTests/EngineScenario.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

const std::vector<std::string> kAWaiting{"Claude (app) waiting for you"};

Effect turnFinished(double t, double workingSeconds) {
    return journal(
        {.date = at(t), .kind = JKind::turnFinished, .run = kA, .cwd = "/work/app", .workingSeconds = workingSeconds});
}

Effect finished(int turn, std::string body, std::optional<double> work) {
    return alert("finished-claude:s1-" + std::to_string(turn), "Claude (app) finished", std::move(body), Level::info,
                 Category::finished, kA, {}, work);
}

Effect runEnded(double t, const RunKey& key, std::optional<std::string> cwd, std::string reason, double working) {
    return journal({.date = at(t),
                    .kind = JKind::runEnded,
                    .run = key,
                    .cwd = std::move(cwd),
                    .reason = std::move(reason),
                    .workingSeconds = working});
}

} // namespace

TEST(PolicyEngineEvents, TurnsCountToolsWritesAndWorkingTime) {
    PolicyEngine engine = makeEngine();
    std::vector<Step> steps = {
        {0, Snap(), released()},
        // The first event may be a tool start: the run is born working.
        {1,
         Ev(Kind::toolStarted).cwd("/work/app").pid(100).tool("Bash", "Bash:ls"),
         held(kAWorking),
         {runStarted(1, kA, "/work/app")}},
        // No prompt was seen, so the turn has no working time of its own.
        {2,
         Ev(Kind::turnStopped),
         released(),
         {turnFinished(2, 1), finished(1, "1 tool calls", std::nullopt), releaseOnly(2, "agents finished")}},
        // A turn stop of an idle run changes nothing.
        {3, Ev(Kind::turnStopped), released()},
        {10, Ev(Kind::promptSubmitted).message(""), held(kAWorking)},
        {20, Ev(Kind::toolStarted).tool("Edit", "Edit:a", true), held(kAWorking)},
        {30, Ev(Kind::toolFinished).tool("Edit", "Edit:a", true), held(kAWorking)},
        {40,
         Ev(Kind::turnStopped).message("Done."),
         released(),
         {turnFinished(40, 31), finished(2, "Worked <1 min \u00B7 2 tool calls \u00B7 1 file edits\nDone.", 30),
          releaseOnly(40, "agents finished")}},
        {100, Ev(Kind::promptSubmitted), held(kAWorking)},
        // A failed write is no file edit; the last message stays.
        {110, Ev(Kind::toolFailed).tool("Edit", "Edit:b", true).message(""), held(kAWorking)},
        {854,
         Ev(Kind::turnStopped),
         released(),
         {turnFinished(854, 785), finished(3, "Worked 12 min \u00B7 2 tool calls \u00B7 1 file edits\nDone.", 754),
          releaseOnly(854, "agents finished")}},
    };
    runScenario(engine, steps);
    const orvia::Run& run = engine.runs().at(kA);
    EXPECT_EQ(run.toolCount, 2);
    EXPECT_EQ(run.fileWrites, 1);
    EXPECT_EQ(run.turnsCompleted, 3);
    EXPECT_FALSE(run.turnStartWorkingSeconds);
    EXPECT_FALSE(run.toolInFlight);
    EXPECT_EQ(run.lastMessage, "Done.");
}

TEST(PolicyEngineEvents, PermissionRequestsAndAttention) {
    PolicyEngine engine = makeEngine();
    std::vector<Step> steps = {
        {0, Snap(), released()},
        // The title names the run as it stood before the event: no folder yet.
        {1,
         Ev(Kind::permissionRequested).cwd("/work/app").pid(100),
         held(kAWaiting),
         {runStarted(1, kA, "/work/app"), alert("permission-claude:s1-" + stamp(1), "Claude needs you",
                                                "Waiting for permission.", Level::warning, Category::permission, kA)}},
        // Already waiting: no second alert, and the wait still dates from the first request.
        {2, Ev(Kind::permissionRequested).message("Allow rm?"), held(kAWaiting)},
        {300, tick(), held(kAWaiting)},
        {301,
         tick(),
         released(),
         {alert("grace-claude:s1-" + stamp(301), "Claude (app) is still waiting",
                "The computer is allowed to sleep until you answer.", Level::warning, Category::permission, kA),
          releaseOnly(301, "waiting for permission")}},
        {310, Ev(Kind::toolStarted), held(kAWorking)},
        {320,
         Ev(Kind::needsAttention).message("Allow rm?"),
         held(kAWaiting),
         {alert("permission-claude:s1-" + stamp(320), "Claude (app) needs you", "Allow rm?", Level::warning,
                Category::permission, kA)}},
        {330, Ev(Kind::toolStarted), held(kAWorking)},
        {340,
         Ev(Kind::permissionRequested).tool("Bash", "Bash:rm"),
         held(kAWaiting),
         {alert("permission-claude:s1-" + stamp(340), "Claude (app) needs you", "Waiting for permission to use Bash.",
                Level::warning, Category::permission, kA)}},
        {350,
         pauseAll(),
         released(),
         {freeze(kA, 100), pausedEntry(350, kA, "/work/app", "user"), releaseOnly(350, "agents finished")}},
        // A paused run stays paused and silent.
        {360, Ev(Kind::permissionRequested), released()},
    };
    runScenario(engine, steps);
    EXPECT_EQ(engine.runs().at(kA).status, RunStatus::paused);
}

// A request answered from the phone (a denial too) ends the run's wait: the
// agent carries on, and its next request raises its alert again. A run that
// is not waiting, or not known, is left as it is.
TEST(PolicyEngineEvents, AnAnsweredRequestEndsTheWaitSoTheNextOneIsAlertedAgain) {
    PolicyEngine engine = makeEngine();
    const PolicyInput answered = PolicyInput::Answered{kA};
    std::vector<Step> steps = {
        {0, Snap(), released()},
        {1,
         Ev(Kind::permissionRequested).cwd("/work/app").pid(100),
         held(kAWaiting),
         {runStarted(1, kA, "/work/app"), alert("permission-claude:s1-" + stamp(1), "Claude needs you",
                                                "Waiting for permission.", Level::warning, Category::permission, kA)}},
        {2, answered, held(kAWorking)},
        {3,
         Ev(Kind::permissionRequested),
         held(kAWaiting),
         {alert("permission-claude:s1-" + stamp(3), "Claude (app) needs you", "Waiting for permission.",
                Level::warning, Category::permission, kA)}},
        {4, PolicyInput::Answered{kB}, held(kAWaiting)},
        {5,
         pauseAll(),
         released(),
         {freeze(kA, 100), pausedEntry(5, kA, "/work/app", "user"), releaseOnly(5, "agents finished")}},
        {6, answered, released()},
    };
    runScenario(engine, steps);
    EXPECT_EQ(engine.runs().at(kA).status, RunStatus::paused);
}

TEST(PolicyEngineEvents, SessionEndsAndProcessExits) {
    PolicyEngine engine = makeEngine();
    std::vector<Step> steps = {
        {0, Snap(), released()},
        // The end of a session never seen creates nothing.
        {1, Ev(Kind::sessionEnded, kB), released()},
        {2, Ev(Kind::promptSubmitted).cwd("/work/app").pid(100), held(kAWorking), {runStarted(2, kA, "/work/app")}},
        {3, Ev(Kind::sessionStarted, kB).cwd("/work/lib/"), held(kAWorking), {runStarted(3, kB, "/work/lib/")}},
        // An idle run ends silently.
        {4, Ev(Kind::sessionEnded, kB), held(kAWorking), {runEnded(4, kB, "/work/lib/", "session ended", 0)}},
        // A working run ends with an alert named after the agent alone.
        {5,
         Ev(Kind::sessionEnded).message("user quit"),
         released(),
         {runEnded(5, kA, "/work/app", "user quit", 3),
          alert("ended-claude:s1-" + stamp(5), "Claude stopped mid-run", "Reason: user quit.", Level::warning,
                Category::system, kA),
          releaseOnly(5, "agents finished")}},
        {10, Ev(Kind::promptSubmitted, kC).cwd("/").pid(300), held({"Grok (/) working"}), {runStarted(10, kC, "/")}},
        {11,
         command(UserCommand::PauseRun{kC}),
         released(),
         {freeze(kC, 300), pausedEntry(11, kC, "/", "user"), releaseOnly(11, "agents finished")}},
        // A paused run's process is continued before the run is let go.
        {12,
         exited(kC),
         released(),
         {thaw(kC, 300), runEnded(12, kC, "/", "process exited", 1),
          alert("ended-grok:s3-" + stamp(12), "Grok stopped mid-run", "Reason: process exited.", Level::warning,
                Category::system, kC)}},
        {13, exited(kC), released()},
    };
    runScenario(engine, steps);
    EXPECT_TRUE(engine.runs().empty());
}

TEST(PolicyEngineEvents, EventsKeepKnownValuesTheyDoNotCarry) {
    PolicyEngine engine = makeEngine();
    AgentEvent first = Ev(Kind::sessionStarted).cwd("/work/app").pid(100).message("hello").event;
    first.transcriptPath = "/t.jsonl";
    engine.handle(PolicyInput::Agent{first}, at(0));
    engine.handle(Ev(Kind::activity).message(""), at(5));
    const orvia::Run& run = engine.runs().at(kA);
    EXPECT_EQ(run.cwd, "/work/app");
    EXPECT_EQ(run.pid, 100);
    EXPECT_EQ(run.transcriptPath, "/t.jsonl");
    EXPECT_EQ(run.lastMessage, "hello");
    EXPECT_EQ(run.lastEventAt, at(5));
    EXPECT_EQ(run.status, RunStatus::idle);
}

// A permission request says what it waits for in its own words or not at
// all: a question answered earlier is not what a later request asks.
TEST(PolicyEngineEvents, APermissionRequestWithoutWordsLeavesNoEarlierMessage) {
    PolicyEngine engine = makeEngine();
    engine.handle(Ev(Kind::permissionRequested).cwd("/work/app").message("Claude in app waits for your answer: Keep?"),
                  at(0));
    EXPECT_EQ(engine.runs().at(kA).lastMessage, "Claude in app waits for your answer: Keep?");
    engine.handle(Ev(Kind::toolStarted), at(5));
    EXPECT_EQ(engine.runs().at(kA).lastMessage, "Claude in app waits for your answer: Keep?");
    engine.handle(Ev(Kind::permissionRequested).tool("Bash", "Bash:rm"), at(10));
    EXPECT_EQ(engine.runs().at(kA).status, RunStatus::waiting);
    EXPECT_EQ(engine.runs().at(kA).lastMessage, std::nullopt);
}

TEST(PolicyEngineEvents, TheFinishedBodyCutsALongMessage) {
    PolicyEngine engine = makeEngine();
    std::string message;
    for (int i = 0; i < 500; ++i) message += (i < 280 ? "\u00E9" : "x");
    engine.handle(Ev(Kind::promptSubmitted).pid(1), at(0));
    Decision decision = engine.handle(Ev(Kind::turnStopped).message(message), at(30));
    ASSERT_EQ(decision.alerts().size(), 1u);
    std::string expected = "Worked <1 min \u00B7 0 tool calls\n";
    for (int i = 0; i < 280; ++i) expected += "\u00E9";
    EXPECT_EQ(decision.alerts()[0].body, expected);
}

// A run paused with a known process had that process stopped. An event that
// was already under way when the freeze happened takes the run out of paused;
// its process must be continued first, or the agent hangs while shown working.
TEST(PolicyEngineEvents, LeavingPausedThroughItsOwnEventThawsTheProcess) {
    PolicyEngine engine = makeEngine();
    std::vector<Step> steps = {
        {0, Snap(), released()},
        {1, Ev(Kind::promptSubmitted).cwd("/work/app").pid(100), held(kAWorking), {runStarted(1, kA, "/work/app")}},
        {10,
         pauseAll(),
         released(),
         {freeze(kA, 100), pausedEntry(10, kA, "/work/app", "user"), releaseOnly(10, "agents finished")}},
        {11, Ev(Kind::toolFinished), held(kAWorking), {thaw(kA, 100)}},
        {20,
         pauseAll(),
         released(),
         {freeze(kA, 100), pausedEntry(20, kA, "/work/app", "user"), releaseOnly(20, "agents finished")}},
        // The process that was stopped is the one continued, even when the
        // event brings a new process id.
        {21, Ev(Kind::promptSubmitted).pid(101), held(kAWorking), {thaw(kA, 100)}},
        {30,
         pauseAll(),
         released(),
         {freeze(kA, 101), pausedEntry(30, kA, "/work/app", "user"), releaseOnly(30, "agents finished")}},
        // A permission request leaves the run paused: nothing to continue.
        {31, Ev(Kind::permissionRequested), released()},
        // The end of a turn makes it idle; the thaw comes before the turn's effects.
        {32,
         Ev(Kind::turnStopped),
         released(),
         {thaw(kA, 101), turnFinished(32, 27), finished(1, "Worked <1 min \u00B7 0 tool calls", 27)}},
        {40, Ev(Kind::toolStarted), held(kAWorking)},
        {41, Ev(Kind::toolFailed), held(kAWorking)},
    };
    runScenario(engine, steps);
    // Events that resume close their pause record; the end of a turn leaves it open.
    const orvia::Run& run = engine.runs().at(kA);
    ASSERT_EQ(run.pauses.size(), 3u);
    EXPECT_EQ(run.pauses[0].resumedAt, at(11));
    EXPECT_EQ(run.pauses[1].resumedAt, at(21));
    EXPECT_FALSE(run.pauses[2].resumedAt);
}

TEST(PolicyEngineEvents, EachResumingEventKindThaws) {
    for (Kind kind : {Kind::promptSubmitted, Kind::toolStarted, Kind::toolFinished, Kind::toolFailed}) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        PolicyEngine engine = makeEngine();
        engine.handle(Snap(), at(0));
        engine.handle(Ev(Kind::promptSubmitted).pid(100), at(1));
        engine.handle(pauseAll(), at(2));
        Decision decision = engine.handle(Ev(kind), at(3));
        EXPECT_EQ(decision.effects, (std::vector<Effect>{thaw(kA, 100)}));
        const orvia::Run& run = engine.runs().at(kA);
        EXPECT_EQ(run.status, RunStatus::working);
        EXPECT_FALSE(run.pauseReason);
        EXPECT_EQ(run.pauses.back().resumedAt, at(3));
    }
}

// At the bound, a new run ends the idle run heard from least recently,
// without an alert. Runs that work, wait for the user or are paused are never
// ended for it, nor is a paused run continued: with no idle run the new run
// is not opened, and counted once however many events it sends.
TEST(PolicyEngineEvents, ANewRunPastTheBoundEndsOnlyTheLeastRecentIdleRun) {
    using Status = RunStatus;
    struct Case {
        const char* name;
        Status oldest;  // the run heard from first
        Status second;  // the next one
        Status third;   // the one after
        const char* ended;  // none: the new run is not opened
    };
    const std::vector<Case> cases{
        {"the least recent idle run goes before older working ones", Status::working, Status::idle, Status::idle,
         "second"},
        {"without idle runs nothing ends", Status::working, Status::working, Status::working, nullptr},
        {"a waiting run is kept", Status::waiting, Status::working, Status::working, nullptr},
        {"a paused run is kept and not continued", Status::paused, Status::working, Status::working, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolicyEngine engine = makeEngine();
        auto start = [&](const std::string& session, double t, Status status) {
            const RunKey key{AgentKind::claude(), session};
            engine.handle(Ev(Kind::promptSubmitted, key).pid(100 + static_cast<int32_t>(t)).cwd("/w/" + session), at(t));
            if (status == Status::idle) engine.handle(Ev(Kind::turnStopped, key), at(t));
            if (status == Status::waiting) engine.handle(Ev(Kind::permissionRequested, key), at(t));
            if (status == Status::paused) engine.handle(PolicyInput::Command{UserCommand::PauseRun{key}}, at(t));
        };
        start("oldest", 1, c.oldest);
        start("second", 2, c.second);
        start("third", 3, c.third);
        for (std::size_t i = 3; i < PolicyEngine::maxRuns; ++i)
            start("r" + std::to_string(i), 4 + 0.001 * static_cast<double>(i), Status::working);
        ASSERT_EQ(engine.runs().size(), PolicyEngine::maxRuns);

        const RunKey newKey{AgentKind::claude(), "new"};
        const auto decision = engine.handle(Ev(Kind::promptSubmitted, newKey), at(10));
        engine.handle(Ev(Kind::toolStarted, newKey), at(11));
        EXPECT_EQ(engine.runs().size(), PolicyEngine::maxRuns);
        std::vector<std::string> kinds;
        for (const auto& effect : decision.effects) {
            if (const auto* entry = std::get_if<Effect::AppendJournal>(&effect)) {
                kinds.push_back(std::string(rawValue(entry->entry.kind)) + " " + entry->entry.run->session);
                if (entry->entry.kind == JKind::runEnded) {
                    EXPECT_EQ(entry->entry.reason, std::string(PolicyTexts::tooManyRunsReason));
                }
            } else {
                ADD_FAILURE() << "an alert, a thaw or another effect";
            }
        }
        std::vector<std::string> expected;
        if (c.ended) expected = {"runEnded " + std::string(c.ended), "runStarted new"};
        EXPECT_EQ(kinds, expected);
        EXPECT_EQ(engine.runs().contains(newKey), c.ended != nullptr);
        EXPECT_EQ(engine.runsNotOpened(), c.ended ? 0u : 1u);
        EXPECT_EQ(engine.hasRoomFor(RunKey{AgentKind::claude(), "another"}), c.ended && c.third == Status::idle);
        EXPECT_EQ(engine.runs().at(RunKey{AgentKind::claude(), "oldest"}).status, c.oldest);
    }
}

// The user's runs, one in the middle of a tool, one paused and one waiting,
// outlast another agent's flood of sessions past the bound and that agent's
// exit: none is ended or continued, and the computer stays held for them.
TEST(PolicyEngineEvents, TheUsersRunsOutlastAFloodOfAnotherAgentAndItsExit) {
    PolicyEngine engine = makeEngine();
    engine.handle(Snap(), at(0));
    engine.handle(Ev(Kind::promptSubmitted).cwd("/work/app").pid(100), at(1));
    engine.handle(Ev(Kind::toolStarted).tool("Bash", "Bash:make test"), at(2));
    engine.handle(Ev(Kind::promptSubmitted, kB).cwd("/work/lib").pid(200), at(3));
    engine.handle(PolicyInput::Command{UserCommand::PauseRun{kB}}, at(4));
    engine.handle(Ev(Kind::promptSubmitted, kC).cwd("/work/web").pid(300), at(5));
    engine.handle(Ev(Kind::permissionRequested, kC), at(6));

    const std::size_t flood = PolicyEngine::maxRuns + 100;
    std::vector<RunKey> flooded;
    for (std::size_t i = 0; i < flood; ++i) {
        flooded.push_back(RunKey{AgentKind::codex(), "flood-" + std::to_string(i)});
        const auto decision =
            engine.handle(Ev(Kind::promptSubmitted, flooded.back()).cwd("/w/flood").pid(400), at(10 + 0.01 * i));
        for (const auto& effect : decision.effects) {
            ASSERT_FALSE(std::holds_alternative<Effect::Thaw>(effect)) << i;
            if (const auto* entry = std::get_if<Effect::AppendJournal>(&effect)) {
                ASSERT_NE(entry->entry.kind, JKind::runEnded) << i;
            }
        }
    }
    EXPECT_EQ(engine.runs().size(), PolicyEngine::maxRuns);
    const std::size_t notOpened = flood - (PolicyEngine::maxRuns - 3);
    EXPECT_EQ(engine.runsNotOpened(), notOpened);
    using ByAgent = std::map<AgentKind, std::size_t>;
    EXPECT_EQ(engine.runsNotOpenedByAgent(), (ByAgent{{AgentKind::codex(), notOpened}}));
    // A session of the user's turned away is told by its agent, once.
    const RunKey late{AgentKind::claude(), "late"};
    engine.handle(Ev(Kind::promptSubmitted, late).cwd("/work/app"), at(15));
    engine.handle(Ev(Kind::toolStarted, late), at(16));
    EXPECT_EQ(engine.runsNotOpened(), notOpened + 1);
    EXPECT_EQ(engine.runsNotOpenedByAgent(), (ByAgent{{AgentKind::claude(), 1}, {AgentKind::codex(), notOpened}}));

    // A flood run that goes idle makes room: a session turned away opens in
    // its place and is no longer counted.
    engine.handle(Ev(Kind::turnStopped, flooded.front()), at(20));
    engine.handle(Ev(Kind::promptSubmitted, late), at(21));
    EXPECT_FALSE(engine.runs().contains(flooded.front()));
    EXPECT_TRUE(engine.runs().contains(late));
    EXPECT_EQ(engine.runsNotOpened(), notOpened);
    EXPECT_EQ(engine.runsNotOpenedByAgent(), (ByAgent{{AgentKind::codex(), notOpened}}));

    // Past the agents counted apart, the runs of further agents count in the whole alone.
    const std::size_t agents = PolicyEngine::maxAgentsNotOpenedCounted + 3;
    for (std::size_t i = 0; i < agents; ++i)
        engine.handle(Ev(Kind::promptSubmitted, RunKey{AgentKind("agent" + std::to_string(i)), "x"}), at(22));
    EXPECT_EQ(engine.runsNotOpened(), notOpened + agents);
    EXPECT_EQ(engine.runsNotOpenedByAgent().size(), PolicyEngine::maxAgentsNotOpenedCounted);

    engine.handle(PolicyInput::ProcessExited{flooded}, at(30));
    engine.handle(PolicyInput::ProcessExited{{late}}, at(30));
    ASSERT_EQ(engine.runs().size(), 3u);
    EXPECT_EQ(engine.runsNotOpened(), 0u);
    EXPECT_TRUE(engine.runsNotOpenedByAgent().empty());
    EXPECT_TRUE(engine.runs().at(kA).toolInFlight);
    EXPECT_EQ(engine.runs().at(kA).status, RunStatus::working);
    EXPECT_EQ(engine.runs().at(kB).status, RunStatus::paused);
    EXPECT_EQ(engine.runs().at(kC).status, RunStatus::waiting);
    EXPECT_EQ(engine.plan(), held({"Claude (app) working", "Grok (web) waiting for you"}));
}
