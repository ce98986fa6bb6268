#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

#include "OrviaCoreTests/EngineScenario.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

Effect staleEntry(double t, const std::string& minutes) {
    return journal({.date = at(t),
                    .kind = JKind::guardTripped,
                    .run = kA,
                    .reason = "stale",
                    .detail = "no events for " + minutes + " min"});
}

/// The prompt that starts run A in its folder, and the tool call it makes.
PolicyInput prompt() { return Ev(Kind::promptSubmitted).cwd("/work/app").pid(100); }
PolicyInput make() { return Ev(Kind::toolStarted).tool("Bash", "Bash:make"); }

/// Run A as the service before left it after `inputs`.
orvia::Run recordAfter(const std::vector<std::pair<double, PolicyInput>>& inputs) {
    PolicyEngine before = makeEngine();
    for (const auto& [t, input] : inputs) before.handle(input, at(t));
    return before.runs().at(kA);
}

} // namespace

// A new service takes up a run as it stood: it holds at the first reading,
// the stale guard counts from the run's last event, working time goes on
// (here a service saw the run until the take-up), and the next event
// continues the run rather than starting another.
TEST(PolicyEngineTakeUp, ARunTakenUpGoesOnFromWhereItStood) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, PolicyInput>> before;
        /// From the take-up at t=60 on.
        std::vector<Step> after;
        RunStatus status;
        bool toolInFlight;
        TimeInterval workingSeconds;
        int64_t toolCount;
    };
    const std::vector<Case> cases{
        {"a tool call in flight goes stale after the longer limit from its start",
         {{0, Snap()}, {0, prompt()}, {10, make()}},
         {{60, Snap(), held(kAWorking)},
          {7209, tick(), held(kAWorking)},
          {7210, tick(), released(), {staleEntry(7210, "120"), releaseOnly(7210, "agents finished")}}},
         RunStatus::idle,
         false,
         7210,
         1},
        {"without a tool in flight the shorter limit counts from the last event",
         {{0, Snap()}, {0, prompt()}, {10, make()}, {20, Ev(Kind::toolFinished)}},
         {{60, Snap(), held(kAWorking)},
          {1219, tick(), held(kAWorking)},
          {1220, tick(), released(), {staleEntry(1220, "20"), releaseOnly(1220, "agents finished")}}},
         RunStatus::idle,
         false,
         1220,
         1},
        {"the next event continues the same run",
         {{0, Snap()}, {0, prompt()}, {10, make()}},
         {{60, Snap(), held(kAWorking)}, {70, Ev(Kind::toolFinished), held(kAWorking)}, {80, make(), held(kAWorking)}},
         RunStatus::working,
         true,
         80,
         2},
        {"a paused run comes back working, without its stopped time",
         {{0, Snap()}, {0, prompt()}, {20, pauseAll()}},
         {{60, Snap(), held(kAWorking)}, {70, tick(), held(kAWorking)}},
         RunStatus::working,
         false,
         30,
         0},
        {"a waiting run keeps its wait and its grace",
         {{0, Snap()}, {0, prompt()}, {10, Ev(Kind::permissionRequested)}},
         {{60, Snap(), held({"Claude (app) waiting for you"})},
          {309, tick(), held({"Claude (app) waiting for you"})},
          {310,
           tick(),
           released(),
           {alert("grace-claude:s1-" + stamp(310), "Claude (app) is still waiting",
                  "The computer is allowed to sleep until you answer.", Level::warning, Category::permission, kA),
            releaseOnly(310, "waiting for permission")}}},
         RunStatus::waiting,
         false,
         10,
         0},
        {"an idle run holds nothing",
         {{0, Snap()}, {0, prompt()}, {10, Ev(Kind::turnStopped)}},
         {{60, Snap(), released()}},
         RunStatus::idle,
         false,
         10,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolicyEngine engine = makeEngine();
        EXPECT_TRUE(engine.takeUp(recordAfter(c.before), at(60), at(60)).empty());
        runScenario(engine, c.after);
        const orvia::Run& run = engine.runs().at(kA);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.toolInFlight, c.toolInFlight);
        EXPECT_DOUBLE_EQ(run.workingSeconds, c.workingSeconds);
        EXPECT_EQ(run.toolCount, c.toolCount);
        EXPECT_EQ(run.pid, 100);
        EXPECT_EQ(run.startedAt, at(0));
    }
}

TEST(PolicyEngineTakeUp, APausedRunClosesItsPauseAndCountsAfreshForTheGuards) {
    PolicyEngine engine = makeEngine();
    engine.takeUp(recordAfter({{0, Snap()}, {0, prompt()}, {20, pauseAll()}}), at(60), at(60));
    const orvia::Run& run = engine.runs().at(kA);
    EXPECT_EQ(run.pauseReason, std::nullopt);
    ASSERT_EQ(run.pauses.size(), 1u);
    EXPECT_EQ(run.pauses.back().resumedAt, at(60));
    EXPECT_EQ(run.lastEventAt, at(60));
    EXPECT_EQ(run.statusSince, at(60));
}

// Time while no service ran is not working time: a taken-up run counts what
// the services saw before, never past its stale limit, and from its take-up
// on. One whose stale limit passed meanwhile is taken up as the next tick
// would leave it.
TEST(PolicyEngineTakeUp, ARunTakenUpCountsOnlyTheTimeAServiceSaw) {
    struct Case {
        const char* name;
        /// When a service last saw the run (absent: not known), and when it is taken up.
        std::optional<double> seen;
        double takeUpAt;
        std::vector<std::pair<double, PolicyInput>> before;
        std::vector<Effect> effects;
        RunStatus status;
        /// Right after the take-up, and five seconds later, with this plan.
        std::pair<TimeInterval, TimeInterval> workingSeconds;
        PowerPlan plan;
    };
    const auto working = std::vector<std::pair<double, PolicyInput>>{{0, Snap()}, {0, prompt()}, {10, make()}};
    const std::vector<Case> cases{
        {"after a short gap", 15, 55, working, {}, RunStatus::working, {15, 20}, held(kAWorking)},
        {"after a gap past the stale limit", 15, 10800, working, {staleEntry(10800, "120")}, RunStatus::idle, {15, 15},
         released()},
        {"seen past the stale limit, up to it", 5000, 5000, {{0, Snap()}, {0, prompt()}}, {staleEntry(5000, "20")},
         RunStatus::idle, {1200, 1200}, released()},
        {"not known when last seen: what the file accounts", std::nullopt, 55, working, {}, RunStatus::working,
         {10, 15}, held(kAWorking)},
        {"waiting: nothing", 15, 55, {{0, Snap()}, {0, prompt()}, {10, Ev(Kind::permissionRequested)}}, {},
         RunStatus::waiting, {10, 10}, held({"Claude (app) waiting for you"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolicyEngine engine = makeEngine();
        engine.handle(Snap(), at(c.takeUpAt));
        const Date seen = c.seen ? at(*c.seen) : Date::min();
        EXPECT_EQ(engine.takeUp(recordAfter(c.before), seen, at(c.takeUpAt)), c.effects);
        EXPECT_EQ(engine.runs().at(kA).status, c.status);
        EXPECT_DOUBLE_EQ(engine.runs().at(kA).workingSeconds, c.workingSeconds.first);
        EXPECT_EQ(engine.handle(tick(), at(c.takeUpAt + 5)).plan, c.plan);
        EXPECT_DOUBLE_EQ(engine.runs().at(kA).workingSeconds, c.workingSeconds.second);
    }
}

// A file's time later than the take-up counts as the take-up's time, so
// the stale guard counts from there rather than from the future.
TEST(PolicyEngineTakeUp, TimesLaterThanTheTakeUpCountAsItsTime) {
    PolicyEngine engine = makeEngine();
    engine.takeUp(recordAfter({{3600, Snap()}, {3600, prompt()}, {3610, make()}}), at(3620), at(60));
    const orvia::Run& run = engine.runs().at(kA);
    for (Date time : {run.startedAt, run.lastEventAt, run.statusSince, run.accountedUntil, run.stuck.lastProgressAt})
        EXPECT_EQ(time, at(60));
    EXPECT_DOUBLE_EQ(run.workingSeconds, 10);
    runScenario(engine, {{60, Snap(), held(kAWorking)},
                         {7259, tick(), held(kAWorking)},
                         {7260, tick(), released(), {staleEntry(7260, "120"), releaseOnly(7260, "agents finished")}}});
}
