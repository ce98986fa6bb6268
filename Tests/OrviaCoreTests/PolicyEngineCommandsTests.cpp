#include <gtest/gtest.h>

#include "OrviaCoreTests/EngineScenario.hpp"

using namespace orvia;
using namespace orvia::testing;

TEST(PolicyEngineCommands, PauseAllSkipsIdleRunsAndReportsRunsWithoutAProcess) {
    PolicyEngine engine = makeEngine();
    const auto pauseFailed =
        alert("pause-failed-codex:s2", "Can't pause Codex (lib)",
              "Its process isn't known yet. It will be after the next tool call.", Level::info, Category::system, kB);
    std::vector<Step> steps = {
        {0, Snap(), released()},
        {1,
         Ev(Kind::promptSubmitted).cwd("/work/app").pid(100),
         held({"Claude (app) working"}),
         {runStarted(1, kA, "/work/app")}},
        {2,
         Ev(Kind::permissionRequested, kB).cwd("/work/lib/"),
         held({"Claude (app) working", "Codex (lib) waiting for you"}),
         {runStarted(2, kB, "/work/lib/"), alert("permission-codex:s2-" + stamp(2), "Codex needs you",
                                                 "Waiting for permission.", Level::warning, Category::permission, kB)}},
        {3,
         Ev(Kind::sessionStarted, kC).pid(300),
         held({"Claude (app) working", "Codex (lib) waiting for you"}),
         {runStarted(3, kC, std::nullopt)}},
        // In display order: the working run freezes, the waiting one without a
        // process can't be paused, the idle one is passed over.
        {10,
         pauseAll(),
         held({"Codex (lib) waiting for you"}),
         {freeze(kA, 100), pausedEntry(10, kA, "/work/app", "user"), pauseFailed}},
        // The same id every time: repeating the command replaces the alert.
        {11, command(UserCommand::PauseRun{kB}), held({"Codex (lib) waiting for you"}), {pauseFailed}},
        // Already paused: nothing.
        {12, command(UserCommand::PauseRun{kA}), held({"Codex (lib) waiting for you"})},
        // A user pause resumes without an alert.
        {20,
         resumeAll(),
         held({"Claude (app) working", "Codex (lib) waiting for you"}),
         {thaw(kA, 100), resumedEntry(20, kA, "/work/app", "user")}},
        {21, resumeAll(), held({"Claude (app) working", "Codex (lib) waiting for you"})},
    };
    runScenario(engine, steps);
    const orvia::Run& run = engine.runs().at(kA);
    ASSERT_EQ(run.pauses.size(), 1u);
    EXPECT_EQ(run.pauses[0], (PauseRecord{PauseReason::user, at(10), at(20)}));
    EXPECT_EQ(engine.runs().at(kC).status, RunStatus::idle);
}

TEST(PolicyEngineCommands, ARunInASharedProcessCannotBePausedAndTheAlertSaysWhy) {
    PolicyEngine engine = makeEngine();
    std::vector<Step> steps = {
        {0, Snap(), released()},
        {1,
         Ev(Kind::promptSubmitted).cwd("/work/app").pid(100),
         held({"Claude (app) working"}),
         {runStarted(1, kA, "/work/app")}},
        {2,
         Ev(Kind::promptSubmitted, kB).cwd("/work/lib").sharedProcess(),
         held({"Claude (app) working", "Codex (lib) working"}),
         {runStarted(2, kB, "/work/lib")}},
        {10,
         pauseAll(),
         held({"Codex (lib) working"}),
         {freeze(kA, 100), pausedEntry(10, kA, "/work/app", "user"),
          alert("pause-failed-codex:s2", "Can't pause Codex (lib)",
                "It runs in Codex's shared background process, which can't be paused alone.", Level::info,
                Category::system, kB)}},
    };
    runScenario(engine, steps);
    EXPECT_TRUE(engine.runs().at(kB).sharedProcess);
    EXPECT_FALSE(engine.runs().at(kA).sharedProcess);
}

TEST(PolicyEngineCommands, ResumeOfAHeatPauseTellsTheUser) {
    PolicyEngine engine = makeEngine();
    std::vector<Step> steps = {
        {0, Snap(), released()},
        {1,
         Ev(Kind::promptSubmitted).cwd("/work/app").pid(100),
         held({"Claude (app) working"}),
         {runStarted(1, kA, "/work/app")}},
        {2,
         Snap().thermal(ThermalLevel::critical),
         released(),
         {freeze(kA, 100), pausedEntry(2, kA, "/work/app", "thermal"),
          journal({.date = at(2), .kind = JKind::guardTripped, .reason = "thermal", .detail = "critical"}),
          alert("thermal-" + stamp(2), "Computer is critical", "Paused Claude (app) until it cools down.", Level::critical,
                Category::thermal),
          releaseOnly(2, "thermal critical")}},
        // Still critical: the guards pause the resumed run again in the same call.
        {3,
         command(UserCommand::ResumeRun{kA}),
         released(),
         {thaw(kA, 100), resumedEntry(3, kA, "/work/app", "thermal"),
          alert("resumed-claude:s1-" + stamp(3), "Claude (app) resumed", "Thermal cleared.", Level::info,
                Category::resumed, kA),
          freeze(kA, 100), pausedEntry(3, kA, "/work/app", "thermal")}},
        // Hot with the lid open pauses nothing new; the heat pause still holds the machine.
        {4, Snap().thermal(ThermalLevel::serious), held({"Claude (app) paused (thermal), waiting to resume"})},
        {5,
         command(UserCommand::ResumeRun{kA}),
         held({"Claude (app) working"}),
         {thaw(kA, 100), resumedEntry(5, kA, "/work/app", "thermal"),
          alert("resumed-claude:s1-" + stamp(5), "Claude (app) resumed", "Thermal cleared.", Level::info,
                Category::resumed, kA)}},
    };
    runScenario(engine, steps);
}

TEST(PolicyEngineCommands, ForgetDropsTheRunAndContinuesAFrozenProcess) {
    PolicyEngine engine = makeEngine();
    std::vector<Step> steps = {
        {0, Snap(), released()},
        {1,
         Ev(Kind::promptSubmitted).cwd("/work/app").pid(100),
         held({"Claude (app) working"}),
         {runStarted(1, kA, "/work/app")}},
        {2, Ev(Kind::sessionStarted, kB), held({"Claude (app) working"}), {runStarted(2, kB, std::nullopt)}},
        {3,
         command(UserCommand::PauseRun{kA}),
         released(),
         {freeze(kA, 100), pausedEntry(3, kA, "/work/app", "user"), releaseOnly(3, "agents finished")}},
        {4, command(UserCommand::ForgetRun{kA}), released(), {thaw(kA, 100)}},
        {5, command(UserCommand::ForgetRun{kB}), released()},
        {6, command(UserCommand::ForgetRun{kB}), released()},
    };
    runScenario(engine, steps);
    EXPECT_TRUE(engine.runs().empty());
    EXPECT_TRUE(engine.sortedRuns().empty());
}

TEST(PolicyEngineCommands, DisablingReleasesButGuardsKeepWorking) {
    PolicyEngine engine = makeEngine();
    std::vector<Step> steps = {
        {0, Snap(), released()},
        {1,
         Ev(Kind::promptSubmitted).cwd("/work/app").pid(100),
         held({"Claude (app) working"}),
         {runStarted(1, kA, "/work/app")}},
        {2, command(UserCommand::SetEnabled{false}), released(), {releaseOnly(2, "disabled")}},
        {3, command(UserCommand::SetEnabled{true}), held({"Claude (app) working"})},
        {4, command(UserCommand::SetEnabled{false}), released(), {releaseOnly(4, "disabled")}},
        {5, Snap().offline(), released()},
        {25,
         tick(),
         released(),
         {freeze(kA, 100), pausedEntry(25, kA, "/work/app", "network"),
          alert("network-" + stamp(25), "Network lost",
                "Paused Claude (app) so it doesn't burn retries. Will resume when the network is back.", Level::warning,
                Category::network)}},
    };
    runScenario(engine, steps);
    EXPECT_FALSE(engine.settings().enabled);
}

TEST(PolicyEngineCommands, SleepNowReleasesAndSleepsOnceWithinItsWindow) {
    PolicyEngine engine = makeEngine();
    std::vector<Step> steps = {
        {0, Snap(), released()},
        {1,
         Ev(Kind::promptSubmitted).cwd("/work/app").pid(100),
         held({"Claude (app) working"}),
         {runStarted(1, kA, "/work/app")}},
        // With the user at the machine: the request alone puts it to sleep.
        {10.25, command(UserCommand::SleepNow{}), released(), releaseAndSleep(10.25, "sleep requested")},
        // Half a second later is not the request's own call.
        {10.75, tick(), released()},
        {11, Snap().lidClosed(), released()},
        // Exactly 120 s after the request it still holds; past that the plan returns.
        {130.25, tick(), released()},
        {130.5, tick(), held({"Claude (app) working"})},
        // A request while nothing is held records the release all the same.
        {200, command(UserCommand::ForgetRun{kA}), released(), releaseAndSleep(200, "agents finished")},
        {300, command(UserCommand::SleepNow{}), released(), releaseAndSleep(300, "sleep requested")},
    };
    runScenario(engine, steps);
}

TEST(PolicyEngineCommands, StayAwakeAndHoldsTakeEffectInTheirOwnCallAndExpire) {
    PolicyEngine engine = makeEngine();
    std::vector<Step> steps = {
        {0, Snap(), released()},
        {1, command(UserCommand::StayAwake{at(100)}), held({"stay-awake requested"})},
        {2, command(UserCommand::Hold{"b", at(50)}), held({"stay-awake requested", "b"})},
        {3, command(UserCommand::Hold{"a", at(200)}), held({"stay-awake requested", "a", "b"})},
        // An end already reached holds nothing.
        {4, command(UserCommand::Hold{"c", at(4)}), held({"stay-awake requested", "a", "b"})},
        {49, tick(), held({"stay-awake requested", "a", "b"})},
        {50, tick(), held({"stay-awake requested", "a"})},
        {100, tick(), held({"a"})},
        {150, command(UserCommand::Hold{"zzz", std::nullopt}), held({"a"})},
        {160, command(UserCommand::StayAwake{at(300)}), held({"stay-awake requested", "a"})},
        {170, command(UserCommand::StayAwake{std::nullopt}), held({"a"})},
        {180, command(UserCommand::Hold{"a", std::nullopt}), released(), {releaseOnly(180, "agents finished")}},
    };
    runScenario(engine, steps);
    EXPECT_TRUE(engine.holds().empty());
    EXPECT_FALSE(engine.stayAwakeUntil());
}

TEST(PolicyEngineCommands, ExpiredRequestsAreDroppedAtTheirEnd) {
    PolicyEngine engine = makeEngine();
    engine.handle(command(UserCommand::StayAwake{at(10)}), at(0));
    engine.handle(command(UserCommand::Hold{"h", at(10)}), at(0));
    engine.handle(command(UserCommand::Hold{"later", at(11)}), at(0));
    engine.handle(tick(), at(10));
    EXPECT_FALSE(engine.stayAwakeUntil());
    EXPECT_EQ(engine.holds(), (PolicyEngine::Holds{{"later", at(11)}}));
}
