/*
 * Covers PolicyEngine's basic bookkeeping: settings sanitizing on construction and on a settings
 * input, and working-time accounting across statuses, sleeps, gaps and clock steps. It also covers
 * run ordering, inputs for runs that are not live, and the reset done by progress. Most tests call
 * handle directly and read engine.runs() rather than going through scenario steps.
 */
#include <gtest/gtest.h>

#include "OrviaCoreTests/EngineScenario.hpp"

using namespace orvia;
using namespace orvia::testing;

TEST(PolicyEngine, FreshEngineTickHoldsNothing) {
    PolicySettings loose;
    loose.batteryFloorPercent = 2;
    // A floor of 2 percent is raised to 5 by the constructor.
    PolicyEngine engine(loose, SystemSnapshot::unknown());
    EXPECT_EQ(engine.settings().batteryFloorPercent, 5);
    EXPECT_EQ(engine.system(), SystemSnapshot::unknown());
    EXPECT_EQ(engine.handle(tick(), at(0)), (Decision{released(), {}}));
    EXPECT_TRUE(engine.runs().empty());
    // The stay-awake, heat and network timers all start empty.
    EXPECT_FALSE(engine.stayAwakeUntil() || engine.hotSince() || engine.networkLostSince());
    EXPECT_FALSE(engine.batteryGuardTripped());
}

TEST(PolicyEngine, SettingsInputIsSanitized) {
    PolicyEngine engine = makeEngine();
    PolicySettings loose;
    loose.batteryFloorPercent = 2;
    loose.maxThermal = ThermalLevel::nominal;
    // Settings arriving as an input go through sanitized() too, not only those given to the
    // constructor.
    engine.handle(newSettings(loose), at(0));
    EXPECT_EQ(engine.settings(), loose.sanitized());
    EXPECT_EQ(engine.settings().batteryFloorPercent, 5);
}

TEST(PolicyEngine, WorkingTimeAccruesByTheStatusBeforeTheInput) {
    PolicyEngine engine = makeEngine();
    engine.handle(Ev(Kind::promptSubmitted).pid(1), at(0));
    // A quarter second counts: time is kept at full precision.
    engine.handle(Ev(Kind::turnStopped), at(10.25));
    EXPECT_EQ(engine.runs().at(kA).workingSeconds, 10.25);
    EXPECT_EQ(engine.runs().at(kA).status, RunStatus::idle);

    engine.handle(tick(), at(10.25));
    EXPECT_EQ(engine.runs().at(kA).workingSeconds, 10.25);

    // Idle time is not credited later on, as accountedUntil still moves.
    engine.handle(tick(), at(100));
    EXPECT_EQ(engine.runs().at(kA).accountedUntil, at(100));
    engine.handle(Ev(Kind::promptSubmitted), at(200));
    // The prompt at 200 makes the run working without crediting the idle span from 100 to 200, so
    // only 200 to 205 adds to 10.25, giving 15.25.
    engine.handle(tick(), at(205));
    EXPECT_EQ(engine.runs().at(kA).workingSeconds, 15.25);

    // A clock that steps back neither rewinds the accounting nor adds time.
    engine.handle(tick(), at(150));
    // The tick at 150 leaves accountedUntil at 205, and the tick at 206 adds only 206 - 205 = 1
    // second, giving 16.25.
    EXPECT_EQ(engine.runs().at(kA).accountedUntil, at(205));
    EXPECT_EQ(engine.runs().at(kA).workingSeconds, 15.25);
    engine.handle(tick(), at(206));
    EXPECT_EQ(engine.runs().at(kA).workingSeconds, 16.25);
}

// Between two ticks the computer may have slept, or no service ran: a working
// run is credited at most up to its last event plus its stale limit, and a
// gap within that limit in full.
TEST(PolicyEngine, WorkingTimeStopsAtTheStaleLimitAfterAGapBetweenTicks) {
    struct Case {
        const char* name;
        /// The run's last event, at 0 or later.
        double lastEvent;
        bool toolInFlight;
        /// The tick after the gap; the tick before it is at 60.
        double afterGap;
        TimeInterval workingSeconds;
        RunStatus status;
    };
    // The limits are 1200 seconds without a tool and 7200 with one. After 8 hours asleep, a run
    // whose last event was at 30 gets 30 + 1200 = 1230. A gap ending exactly at 1200 is credited
    // in full but already marks the run idle.
    const std::vector<Case> cases{
        {"8 hours asleep", 0, false, 60 + 8 * 3600, 1200, RunStatus::idle},
        {"8 hours asleep with a tool in flight", 0, true, 60 + 8 * 3600, 7200, RunStatus::idle},
        {"8 hours asleep after a later event", 30, false, 60 + 8 * 3600, 1230, RunStatus::idle},
        {"a short gap", 0, false, 660, 660, RunStatus::working},
        {"a gap up to the limit", 0, false, 1200, 1200, RunStatus::idle},
        {"an hour with a tool in flight", 0, true, 3660, 3660, RunStatus::working},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolicyEngine engine = makeEngine();
        engine.handle(Ev(Kind::promptSubmitted).pid(1), at(0));
        if (c.toolInFlight) engine.handle(Ev(Kind::toolStarted).tool("Bash", "make"), at(0));
        if (c.lastEvent > 0) engine.handle(Ev(Kind::activity), at(c.lastEvent));
        engine.handle(tick(), at(60));
        // The first 60 seconds lie within every limit and are credited in full.
        ASSERT_EQ(engine.runs().at(kA).workingSeconds, 60);
        engine.handle(tick(), at(c.afterGap));
        EXPECT_EQ(engine.runs().at(kA).workingSeconds, c.workingSeconds);
        EXPECT_EQ(engine.runs().at(kA).status, c.status);
        // Nothing more counts once the run is taken for idle.
        engine.handle(tick(), at(c.afterGap + 5));
        // A run still working earns the 5 seconds; an idle one earns nothing.
        const TimeInterval later = c.status == RunStatus::working ? 5 : 0;
        EXPECT_EQ(engine.runs().at(kA).workingSeconds, c.workingSeconds + later);
    }
}

// A waiting run and a paused run earn no time, yet accountedUntil still moves to 50 for both.
TEST(PolicyEngine, WaitingAndPausedRunsAccrueNothing) {
    PolicyEngine engine = makeEngine();
    engine.handle(Ev(Kind::permissionRequested).pid(1), at(0));
    engine.handle(Ev(Kind::promptSubmitted, kB).pid(2), at(0));
    engine.handle(command(UserCommand::PauseRun{kB}), at(0));
    engine.handle(tick(), at(50));
    for (const RunKey& key : {kA, kB}) {
        SCOPED_TRACE(key.description());
        EXPECT_EQ(engine.runs().at(key).workingSeconds, 0);
        EXPECT_EQ(engine.runs().at(key).accountedUntil, at(50));
    }
}

TEST(PolicyEngine, SortedRunsOldestFirstThenByKeyText) {
    PolicyEngine engine = makeEngine();
    const RunKey plain{AgentKind("a"), "x"};
    const RunKey dashed{AgentKind("a-b"), "x"};
    const RunKey older{AgentKind("z"), "z"};
    // Run older starts at 0 and comes first; plain and dashed tie at 5 and fall back to key text.
    engine.handle(Ev(Kind::sessionStarted, older), at(0));
    engine.handle(Ev(Kind::sessionStarted, plain), at(5));
    engine.handle(Ev(Kind::sessionStarted, dashed), at(5));
    std::vector<RunKey> order;
    for (const orvia::Run& run : engine.sortedRuns()) order.push_back(run.key);
    // "a-b:x" sorts before "a:x": the ":" takes part in the comparison.
    EXPECT_EQ(order, (std::vector<RunKey>{older, dashed, plain}));
}

TEST(PolicyEngine, InputsForRunsThatAreNotLiveChangeNothing) {
    PolicyEngine engine = makeEngine();
    // Each input names run A, which never started: none of them creates a run, and the plan stays
    // released.
    std::vector<Step> steps = {
        {0, Snap(), released()},
        {1, progress(kA), released()},
        {2, exited(kA), released()},
        {3, command(UserCommand::PauseRun{kA}), released()},
        {4, command(UserCommand::ResumeRun{kA}), released()},
        {5, command(UserCommand::ForgetRun{kA}), released()},
        {6, Ev(Kind::sessionEnded), released()},
    };
    runScenario(engine, steps);
    EXPECT_TRUE(engine.runs().empty());
}

TEST(PolicyEngine, ProgressClearsTheStuckDetector) {
    PolicyEngine engine = makeEngine();
    engine.handle(Ev(Kind::toolStarted).tool("Bash", "Bash:ls"), at(0));
    // Progress empties the recent signatures, moves lastProgressAt to its own time and clears the
    // stuck flag.
    engine.handle(progress(kA), at(7.5));
    const orvia::Run& run = engine.runs().at(kA);
    EXPECT_TRUE(run.stuck.recentSignatures.empty());
    EXPECT_EQ(run.stuck.lastProgressAt, at(7.5));
    EXPECT_FALSE(run.stuckFlagged);
}
