/*
 * Exercises the engine's run guards through timed scenarios. These are the permission grace that
 * lets the machine sleep while a run waits for the user, the stuck detector that flags repeating
 * tool calls and pauses runs that have a process, and the stale limits that turn silent runs idle.
 * It also checks how each guard copes with huge, infinite or negative limits and with a clock set
 * back. Each guard is checked at the last time it must not trip and the first time it must, and
 * its effects (alerts, journal entries, freezes and releases) are compared in order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "OrviaCoreTests/EngineScenario.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

// The id is fixed to run A's key, so this helper fits only scenarios about run A, as does
// stuckAlert's resume action.
Effect graceAlert(int64_t t, const std::string& name) {
    return alert("grace-claude:s1-" + stamp(t), name + " is still waiting",
                 "The computer is allowed to sleep until you answer.", Level::warning, Category::permission, kA);
}

// With paused set, the body gains a sentence and the alert offers a resume action aimed at run A.
Effect stuckAlert(int64_t t, const std::string& name, const std::string& minutes, bool paused) {
    std::string body = "No file changes for " + minutes + " min and the same tool call keeps repeating.";
    std::vector<AlertAction> actions;
    if (paused) {
        body += " Paused it.";
        actions.push_back({"\u25B6\uFE0F Resume", "resume claude:s1"});
    }
    return alert("stuck-claude:s1-" + stamp(t), name + " looks stuck", body, Level::warning, Category::stuck, kA,
                 actions);
}

// Journal entry for a stale trip; minutes is the whole-minute text the engine prints for the
// limit.
Effect staleEntry(int64_t t, const RunKey& key, const std::string& minutes) {
    return journal({.date = at(t),
                    .kind = JKind::guardTripped,
                    .run = key,
                    .reason = "stale",
                    .detail = "no events for " + minutes + " min"});
}

} // namespace

// A permission request while the user is away with the lid closed: once the
// grace is over the machine is released and, the user being away, sleeps.
TEST(PolicyEngineRunGuards, PermissionGraceEndsWithTheLidClosedAndTheUserAway) {
    PolicyEngine engine = makeEngine();
    // The permission request comes at 10 under the default grace. The plan is still held at 309
    // and released at 310, so the grace is 300 seconds counted from the request.
    std::vector<Step> steps = {
        {0, Snap().lidClosed(600), released()},
        {1, Ev(Kind::promptSubmitted).cwd("/work/app").pid(100), held(kAWorking), {runStarted(1, kA, "/work/app")}},
        {10,
         Ev(Kind::permissionRequested).tool("Bash", "Bash:ls"),
         held({"Claude (app) waiting for you"}),
         {alert("permission-claude:s1-" + stamp(10), "Claude (app) needs you", "Waiting for permission to use Bash.",
                Level::warning, Category::permission, kA)}},
        {309, tick(), held({"Claude (app) waiting for you"})},
        {310, tick(), released(),
         then({graceAlert(310, "Claude (app)")}, releaseAndSleep(310, "waiting for permission"))},
        // The run still waits; the grace expires once per wait.
        {320, tick(), released()},
        // The answer comes: the run works and holds the machine again.
        {400, Ev(Kind::toolFinished), held(kAWorking)},
    };
    runScenario(engine, steps);
    // Answering clears graceExpired, so a later wait gets a fresh grace.
    EXPECT_FALSE(engine.runs().at(kA).graceExpired);
}

TEST(PolicyEngineRunGuards, ZeroGraceExpiresInTheCallThatStartsTheWait) {
    PolicySettings settings;
    // With zero grace, the request at 1 starts run A, raises the permission alert and expires the
    // grace all within one handle call, so the plan never holds.
    settings.permissionGrace = 0;
    PolicyEngine engine = makeEngine(settings);
    std::vector<Step> steps = {
        {0, Snap(), released()},
        // The permission alert names the run before the event, the grace alert after it.
        {1,
         Ev(Kind::permissionRequested).cwd("/work/app").pid(100),
         released(),
         {runStarted(1, kA, "/work/app"),
          alert("permission-claude:s1-" + stamp(1), "Claude needs you", "Waiting for permission.", Level::warning,
                Category::permission, kA),
          graceAlert(1, "Claude (app)")}},
    };
    runScenario(engine, steps);
    // The expired grace releases the machine but leaves the run waiting.
    EXPECT_EQ(engine.runs().at(kA).status, RunStatus::waiting);
}

TEST(PolicyEngineRunGuards, StuckRunIsPausedAndResumed) {
    PolicySettings settings;
    // 90 seconds is printed as "1" minute in the stuck alert.
    settings.stuckAfter = 90;
    PolicyEngine engine = makeEngine(settings);
    std::vector<Step> steps = {
        {0, Snap(), released()},
        {1, Ev(Kind::promptSubmitted).cwd("/work/app").pid(100), held(kAWorking), {runStarted(1, kA, "/work/app")}},
    };
    // Five identical tool starts at 2 through 6 form the repeat the stuck detector looks for.
    for (int t = 2; t <= 6; ++t)
        steps.push_back({double(t), Ev(Kind::toolStarted).tool("Bash", "Bash:ls"), held(kAWorking)});
    // The guard trips at 91 rather than 90. Because the run has pid 100, it is frozen, journaled
    // as paused, and the plan is released with "agents finished".
    std::vector<Step> rest = {
        {90, tick(), held(kAWorking)},
        {91,
         tick(),
         released(),
         {freeze(kA, 100), pausedEntry(91, kA, "/work/app", "stuck"), stuckAlert(91, "Claude (app)", "1", true),
          releaseOnly(91, "agents finished")}},
        // A stuck pause is not lifted by the engine.
        {500, tick(), released()},
        {600,
         command(UserCommand::ResumeRun{kA}),
         held(kAWorking),
         {thaw(kA, 100), resumedEntry(600, kA, "/work/app", "stuck")}},
        // Resuming starts the count afresh.
        {800, tick(), held(kAWorking)},
    };
    // runScenario takes steps in order, so the generated tool calls sit between the prompt and the
    // tick at 90.
    steps.insert(steps.end(), rest.begin(), rest.end());
    runScenario(engine, steps);
}

TEST(PolicyEngineRunGuards, StuckRunWithoutAProcessIsFlaggedOnce) {
    PolicySettings settings;
    // The run has no pid, so the stuck alert is raised but nothing is frozen and the plan stays
    // held; 30 seconds is printed as "0" minutes.
    settings.stuckAfter = 30;
    // Two identical calls suffice. The flag trips at 31, which is 1 + 30, and again at 80, which
    // is 30 seconds after the progress at 50, once two more repeats have arrived.
    settings.stuckRepeatThreshold = 2;
    PolicyEngine engine = makeEngine(settings);
    std::vector<Step> steps = {
        {0, Snap(), released()},
        {1,
         Ev(Kind::toolStarted).cwd("/work/app").tool("Bash", "Bash:ls"),
         held(kAWorking),
         {runStarted(1, kA, "/work/app")}},
        {2, Ev(Kind::toolStarted).tool("Bash", "Bash:ls"), held(kAWorking)},
        {30, tick(), held(kAWorking)},
        {31, tick(), held(kAWorking), {stuckAlert(31, "Claude (app)", "0", false)}},
        {40, tick(), held(kAWorking)},
        // File activity clears the flag; repeating again flags again.
        {50, progress(kA), held(kAWorking)},
        {51, Ev(Kind::toolStarted).tool("Bash", "Bash:ls"), held(kAWorking)},
        {52, Ev(Kind::toolStarted).tool("Bash", "Bash:ls"), held(kAWorking)},
        {80, tick(), held(kAWorking), {stuckAlert(80, "Claude (app)", "0", false)}},
    };
    runScenario(engine, steps);
}

// Under the default limits, run A has no tool in flight and goes idle at 1201, 1200 seconds (20
// min) after its prompt. Run B has a tool in flight and gets activity at 3000, then goes idle at
// 10200, which is 7200 seconds (120 min) later.
TEST(PolicyEngineRunGuards, StaleRunsWithAndWithoutAToolInFlight) {
    PolicyEngine engine = makeEngine();
    std::vector<Step> steps = {
        {0, Snap(), released()},
        {1, Ev(Kind::promptSubmitted).cwd("/work/app").pid(100), held(kAWorking), {runStarted(1, kA, "/work/app")}},
        {1,
         Ev(Kind::toolStarted, kB).cwd("/work/lib/").pid(200),
         held({"Claude (app) working", "Codex (lib) working"}),
         {runStarted(1, kB, "/work/lib/")}},
        // A waiting run is never stale, however long it waits.
        {1,
         Ev(Kind::permissionRequested, kC).cwd("/").pid(300),
         held({"Claude (app) working", "Codex (lib) working", "Grok (/) waiting for you"}),
         {runStarted(1, kC, "/"), alert("permission-grok:s3-" + stamp(1), "Grok needs you", "Waiting for permission.",
                                        Level::warning, Category::permission, kC)}},
        {300, tick(), held({"Claude (app) working", "Codex (lib) working", "Grok (/) waiting for you"})},
        {301,
         tick(),
         held({"Claude (app) working", "Codex (lib) working"}),
         {alert("grace-grok:s3-" + stamp(301), "Grok (/) is still waiting",
                "The computer is allowed to sleep until you answer.", Level::warning, Category::permission, kC)}},
        {1200, tick(), held({"Claude (app) working", "Codex (lib) working"})},
        {1201, tick(), held({"Codex (lib) working"}), {staleEntry(1201, kA, "20")}},
        // Any event of the run counts as life.
        {3000, Ev(Kind::activity, kB), held({"Codex (lib) working"})},
        {10199, tick(), held({"Codex (lib) working"})},
        {10200, tick(), released(), {staleEntry(10200, kB, "120"), releaseOnly(10200, "waiting for permission")}},
    };
    // The last release gives "waiting for permission" as its reason, since the only run still
    // active then is the waiting run C.
    runScenario(engine, steps);
    EXPECT_EQ(engine.runs().at(kA).status, RunStatus::idle);
    EXPECT_FALSE(engine.runs().at(kB).toolInFlight);
    // C is still waiting after its grace and after more than 10000 seconds.
    EXPECT_EQ(engine.runs().at(kC).status, RunStatus::waiting);
}

// The settings leave these durations unbounded: the guards must still
// complete and print whole minutes without overflowing.
TEST(PolicyEngineRunGuards, UnboundedDurationsStayWithinRange) {
    struct Case {
        const char* name;
        double staleAfter;
        std::optional<std::string> minutes;
    };
    const double huge = 1e300;
    const double infinite = std::numeric_limits<double>::infinity();
    // Positive huge and infinite limits never trip. A negative limit trips at once and its minutes
    // are truncated toward zero, so -90 seconds gives "-1", while -1e300 and minus infinity clamp
    // to the smallest 64-bit value.
    const Case cases[] = {
        {"huge", huge, std::nullopt},
        {"infinite", infinite, std::nullopt},
        {"hugely negative", -huge, "-9223372036854775808"},
        {"minus infinity", -infinite, "-9223372036854775808"},
        {"negative", -90, "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolicySettings settings;
        settings.staleAfter = c.staleAfter;
        PolicyEngine engine = makeEngine(settings);
        engine.handle(Snap(), at(0));
        // A limit at or below zero passes at once, in the very call that starts the work.
        Decision first = engine.handle(Ev(Kind::promptSubmitted).pid(100), at(0));
        Decision later = engine.handle(tick(), at(10));
        // The cases with minutes are the ones that trip: the stale entry follows runStarted in the
        // first decision, and by the tick at 10 the run is idle and the plan is released.
        if (c.minutes) {
            EXPECT_EQ(first.effects,
                      (std::vector<Effect>{runStarted(0, kA, std::nullopt), staleEntry(0, kA, *c.minutes)}));
            EXPECT_EQ(later, (Decision{released(), {}}));
        } else {
            EXPECT_EQ(first.effects, (std::vector<Effect>{runStarted(0, kA, std::nullopt)}));
            // When the guard does not trip, run A is still working at 10 and holds with a reason
            // that has no folder, since the prompt had no cwd.
            EXPECT_EQ(later, (Decision{held({"Claude working"}), {}}));
        }
    }
}

TEST(PolicyEngineRunGuards, StuckMinutesOfALargeLimitAreClamped) {
    PolicySettings settings;
    // A hugely negative stuck limit trips on the second identical call at 1. The run has pid 100,
    // so the body says it was paused, and the minutes clamp to the smallest 64-bit value.
    settings.stuckAfter = -1e300;
    settings.stuckRepeatThreshold = 2;
    PolicyEngine engine = makeEngine(settings);
    engine.handle(Snap(), at(0));
    engine.handle(Ev(Kind::toolStarted).pid(100).tool("Bash", "Bash:ls"), at(0));
    Decision decision = engine.handle(Ev(Kind::toolStarted).tool("Bash", "Bash:ls"), at(1));
    ASSERT_EQ(decision.alerts().size(), 1u);
    EXPECT_EQ(decision.alerts()[0].body,
              "No file changes for -9223372036854775808 min and the same tool call keeps repeating. Paused it.");
}

// A clock set back leaves the engine's times in the future. Each guard then
// counts its limit from the new time instead of waiting for the clock to
// come back to where it was.
TEST(PolicyEngineRunGuards, AfterTheClockIsSetBackEachGuardCountsFromTheNewTime) {
    // Each case gives inputs handled at 3600, the limit the guard must reach counting from 0, and
    // a predicate that tells whether the guard has tripped.
    struct Case {
        const char* name;
        /// What happened an hour ahead of the time the clock is set back to.
        std::vector<PolicyInput> ahead;
        /// The guard's limit, counted from 0.
        double limit;
        std::function<bool(const PolicyEngine&)> tripped;
    };
    // The lambda's deduced return type makes it return run A by value, a copy taken at each check.
    const auto run = [](const PolicyEngine& engine) { return engine.runs().at(kA); };
    const std::vector<Case> cases{
        {"stale", {Ev(Kind::promptSubmitted).pid(100)}, 1200,
         [&](const PolicyEngine& engine) { return run(engine).status == RunStatus::idle; }},
        {"permission grace", {Ev(Kind::permissionRequested).pid(100)}, 300,
         [&](const PolicyEngine& engine) { return run(engine).graceExpired; }},
        {"stuck",
         {Ev(Kind::promptSubmitted).pid(100), Ev(Kind::toolStarted).tool("Bash", "Bash:ls"),
          Ev(Kind::toolStarted).tool("Bash", "Bash:ls"), Ev(Kind::toolStarted).tool("Bash", "Bash:ls"),
          Ev(Kind::toolStarted).tool("Bash", "Bash:ls"), Ev(Kind::toolStarted).tool("Bash", "Bash:ls")},
         1200,
         [&](const PolicyEngine& engine) { return run(engine).stuckFlagged; }},
        {"network", {Ev(Kind::promptSubmitted).pid(100), Snap().offline()}, 20,
         [&](const PolicyEngine& engine) { return run(engine).pauseReason == PauseReason::network; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolicyEngine engine = makeEngine();
        // All inputs are stamped at 3600 first, so after the tick at 0 the engine's recorded times
        // lie an hour in the future.
        engine.handle(Snap(), at(3600));
        for (const auto& input : c.ahead) engine.handle(input, at(3600));
        ASSERT_FALSE(c.tripped(engine));
        // This is the set-back tick. Each limit must now count from 0, not from 3600: the guard is
        // untripped at limit - 1 and tripped at limit.
        engine.handle(tick(), at(0));
        engine.handle(tick(), at(c.limit - 1));
        EXPECT_FALSE(c.tripped(engine));
        engine.handle(tick(), at(c.limit));
        EXPECT_TRUE(c.tripped(engine));
    }
}
