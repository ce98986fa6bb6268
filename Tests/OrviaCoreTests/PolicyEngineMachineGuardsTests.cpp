/*
 * Drives PolicyEngine through timed scenarios for the machine-level guards: the battery floor,
 * heat, and network loss. Each test builds an engine with makeEngine, sometimes with changed
 * PolicySettings, and hands runScenario a list of Steps. Each Step pairs a time and an input (a
 * snapshot, an event or a tick) with the hold state and effects expected after it. The helpers in
 * the anonymous namespace build the expected effect lists that recur across tests. Some tests then
 * check engine state directly after the run.
 */
#include <gtest/gtest.h>

#include "OrviaCoreTests/EngineScenario.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

// Expected effects when the battery guard trips at time t: a guardTripped journal entry and a
// critical battery alert whose id is keyed by stamp(t). The 25% floor is written into the expected
// text, so these expectations match only an engine whose floor is 25.
std::vector<Effect> batteryTrip(int64_t t, int64_t percent) {
    return {journal({.date = at(t),
                     .kind = JKind::guardTripped,
                     .reason = "battery",
                     .detail = std::to_string(percent) + "% <= 25%"}),
            alert("battery-" + stamp(t), "Battery at " + std::to_string(percent) + "%",
                  "Below your 25% floor. Letting the computer sleep.", Level::critical, Category::battery)};
}

// The word is used both as the journal detail and in the alert title. Body and level vary by case,
// e.g. "Watching temperature." when there is nothing to pause.
std::vector<Effect> thermalTrip(int64_t t, const std::string& word, const std::string& body, Level level) {
    return {journal({.date = at(t), .kind = JKind::guardTripped, .reason = "thermal", .detail = word}),
            alert("thermal-" + stamp(t), "Computer is " + word, body, level, Category::thermal)};
}

// names is the list exactly as it appears in the body, e.g. "Claude (app)" or "Claude (app), Codex
// (lib)".
Effect networkAlert(int64_t t, const std::string& names) {
    return alert("network-" + stamp(t), "Network lost",
                 "Paused " + names + " so it doesn't burn retries. Will resume when the network is back.",
                 Level::warning, Category::network);
}

// Expected effects of one run resuming: thaw of its pid, a resumed journal entry, then an info
// alert tied to the run. The body says "Thermal cleared." only for reason "thermal"; any other
// reason gives "Network cleared.".
std::vector<Effect> resumedWithAlert(int64_t t, const RunKey& key, int32_t pid, const std::string& cwd,
                                     const std::string& name, const std::string& reason) {
    return {thaw(key, pid), resumedEntry(t, key, cwd, reason),
            alert("resumed-" + key.description() + "-" + stamp(t), name + " resumed",
                  (reason == "thermal" ? "Thermal" : "Network") + std::string(" cleared."), Level::info,
                  Category::resumed, key)};
}

// Label that held() expects for a paused run, e.g. "Claude (app) paused (thermal), waiting to
// resume".
std::string pausedReason(const std::string& name, const std::string& reason) {
    return name + " paused (" + reason + "), waiting to resume";
}

} // namespace

// On battery with the lid closed and lid-closed running allowed on battery,
// the floor lets the machine sleep; it resets only 3% above the floor.
TEST(PolicyEngineMachineGuards, BatteryFloorWithTheLidClosed) {
    PolicySettings settings;
    settings.lidClosedOnBattery = true;
    PolicyEngine engine = makeEngine(settings);
    // Trace: 26 is above the floor, so the run still holds the machine. 25 trips because the floor
    // is inclusive ("25% <= 25%"). 24 and 27 stay released because the trip lasts until 28, where
    // holding resumes. The next drop to 24 trips again with a fresh alert and sleep.
    std::vector<Step> steps = {
        {0, Snap().battery(40).lidClosed(600), released()},
        {1, Ev(Kind::promptSubmitted).cwd("/work/app").pid(100), held(kAWorking), {runStarted(1, kA, "/work/app")}},
        {2, Snap().battery(26).lidClosed(600), held(kAWorking)},
        {3, Snap().battery(25).lidClosed(600), released(),
         then(batteryTrip(3, 25), releaseAndSleep(3, "battery below floor"))},
        {4, Snap().battery(24).lidClosed(600), released()},
        {5, Snap().battery(27).lidClosed(600), released()},
        {6, Snap().battery(28).lidClosed(600), held(kAWorking)},
        {7, Snap().battery(24).lidClosed(600), released(),
         then(batteryTrip(7, 24), releaseAndSleep(7, "battery below floor"))},
        // No reading counts as full.
        {8, Snap().battery(std::nullopt).lidClosed(600), held(kAWorking)},
        {9, Snap().battery(20).lidClosed(600), released(),
         then(batteryTrip(9, 20), releaseAndSleep(9, "battery below floor"))},
        // Plugging in clears the trip at once, whatever the charge.
        {10, Snap().ac(20).lidClosed(600), held(kAWorking)},
    };
    runScenario(engine, steps);
    // The trip flag itself is cleared by the AC snapshot, not just the hold.
    EXPECT_FALSE(engine.batteryGuardTripped());
}

TEST(PolicyEngineMachineGuards, BatteryTripsSilentlyWithoutActiveWork) {
    PolicyEngine engine = makeEngine();
    // At 0 the charge is below the floor with no runs, so the guard trips with no effects at all.
    // The run at 1 gets only the lid-on-battery info alert and never holds. 22 stays under the 28
    // reset, so the trip is still set at the end.
    std::vector<Step> steps = {
        {0, Snap().battery(20), released()},
        // Work that starts later brings no battery alert, and nothing is held.
        {1,
         Ev(Kind::promptSubmitted).cwd("/work/app").pid(100),
         released(),
         {runStarted(1, kA, "/work/app"),
          alert("battery-lid-" + stamp(1), "On battery: closing the lid sleeps the computer",
                "Agents stop until you open it. Plug in, or turn on Lid Closed on Battery in Orvia.", Level::info,
                Category::system)}},
        {2, Snap().battery(22), released()},
    };
    runScenario(engine, steps);
    EXPECT_TRUE(engine.batteryGuardTripped());
}

TEST(PolicyEngineMachineGuards, HeatWithTheLidClosedPausesSleepsAndResumes) {
    PolicyEngine engine = makeEngine();
    const std::vector<std::string> allPaused{pausedReason("Claude (app)", "thermal"),
                                             pausedReason("Codex (lib)", "thermal")};
    std::vector<std::string> threePaused = allPaused;
    threePaused.push_back(pausedReason("Grok (/)", "thermal"));
    // Heat begins at 10 with the lid open, and pausing waits for the lid-closed reading at 20.
    // Step 609 is 599 s after 10 and still holds; 610 is 600 s, so the machine is released to
    // sleep. The fair reading at 700 resumes A, B and C in that order, each with its own alert.
    std::vector<Step> steps = {
        {0, Snap(), released()},
        {1, Ev(Kind::promptSubmitted).cwd("/work/app").pid(100), held(kAWorking), {runStarted(1, kA, "/work/app")}},
        {2,
         Ev(Kind::promptSubmitted, kB).cwd("/work/lib/").pid(200),
         held({"Claude (app) working", "Codex (lib) working"}),
         {runStarted(2, kB, "/work/lib/")}},
        // Hot with the lid open: watched, nothing paused, no alert.
        {10, Snap().thermal(ThermalLevel::serious), held({"Claude (app) working", "Codex (lib) working"})},
        {20, Snap().thermal(ThermalLevel::serious).lidClosed(300), held(allPaused),
         then({freeze(kA, 100), pausedEntry(20, kA, "/work/app", "thermal"), freeze(kB, 200),
               pausedEntry(20, kB, "/work/lib/", "thermal")},
              thermalTrip(20, "hot", "Paused Claude (app), Codex (lib) until it cools down.", Level::warning))},
        // A run that starts working later in the hot spell is paused too, without a second alert.
        {30,
         Ev(Kind::promptSubmitted, kC).cwd("/").pid(300),
         held(threePaused),
         {runStarted(30, kC, "/"), freeze(kC, 300), pausedEntry(30, kC, "/", "thermal")}},
        {609, tick(), held(threePaused)},
        // Hot for thermalSleepAfter (600 s since it began) with the lid closed: let it sleep.
        {610, tick(), released(), releaseAndSleep(610, "too hot for too long")},
        {700, Snap().thermal(ThermalLevel::fair).lidClosed(300),
         held({"Claude (app) working", "Codex (lib) working", "Grok (/) working"}),
         then(then(resumedWithAlert(700, kA, 100, "/work/app", "Claude (app)", "thermal"),
                   resumedWithAlert(700, kB, 200, "/work/lib/", "Codex (lib)", "thermal")),
              resumedWithAlert(700, kC, 300, "/", "Grok (/)", "thermal"))},
    };
    runScenario(engine, steps);
    // The fair reading at 700 ends the hot spell, so no start time remains.
    EXPECT_FALSE(engine.hotSince());
}

TEST(PolicyEngineMachineGuards, HeatWithoutRunsToPauseIsWatched) {
    PolicyEngine engine = makeEngine();
    // With the lid closed and nothing to pause, the heat alert says it is watching instead of
    // naming runs. The run at 2 has no pid, so there is nothing to freeze.
    std::vector<Step> steps = {
        {0, Snap().thermal(ThermalLevel::serious).lidClosed(0), released(),
         thermalTrip(0, "hot", "Watching temperature.", Level::warning)},
        {1, tick(), released()},
        // No known process: the run goes on working and is not named.
        {2, Ev(Kind::promptSubmitted).cwd("/work/app"), held(kAWorking), {runStarted(2, kA, "/work/app")}},
        {3, tick(), held(kAWorking)},
    };
    runScenario(engine, steps);
}

TEST(PolicyEngineMachineGuards, HotSpellEndsAtTheResumeLevel) {
    struct Case {
        const char* name;
        ThermalLevel resumeAt;
        ThermalLevel reading;
        bool stillHot;
    };
    const Case cases[] = {
        {"fair ends it with resume at fair", ThermalLevel::fair, ThermalLevel::fair, false},
        {"fair keeps it with resume at nominal", ThermalLevel::nominal, ThermalLevel::fair, true},
        {"nominal ends it with resume at nominal", ThermalLevel::nominal, ThermalLevel::nominal, false},
    };
    // Each case builds a fresh engine so one case's hot spell cannot carry into the next;
    // SCOPED_TRACE tags any failure with the case name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolicySettings settings;
        settings.thermalResumeAt = c.resumeAt;
        PolicyEngine engine = makeEngine(settings);
        engine.handle(Snap().thermal(ThermalLevel::serious), at(0));
        EXPECT_EQ(engine.hotSince(), at(0));
        // The second serious reading leaves the start at 0: hotSince marks when the spell began,
        // not the latest hot reading.
        engine.handle(Snap().thermal(ThermalLevel::serious), at(5));
        EXPECT_EQ(engine.hotSince(), at(0));
        // A reading ends the spell only once it reaches resumeAt: fair ends it when resumeAt is
        // fair, but with resumeAt nominal a fair reading keeps it hot.
        engine.handle(Snap().thermal(c.reading), at(10));
        EXPECT_EQ(engine.hotSince().has_value(), c.stillHot);
    }
}

TEST(PolicyEngineMachineGuards, NetworkLossPausesAndItsReturnResumes) {
    PolicyEngine engine = makeEngine();
    const std::string aPaused = pausedReason("Claude (app)", "network");
    // Offline from 10: step 29 is 19 s later and changes nothing, while 30 is 20 s later and
    // freezes A. B started through toolStarted without a pid, so it is never frozen or named. B's
    // exit at 50 records 48 working seconds (50 - 2). The hold lasts through 1809 and ends at
    // 1810, while A stays frozen until the online snapshot at 1900 thaws it.
    std::vector<Step> steps = {
        {0, Snap(), released()},
        {1, Ev(Kind::promptSubmitted).cwd("/work/app").pid(100), held(kAWorking), {runStarted(1, kA, "/work/app")}},
        {2,
         Ev(Kind::toolStarted, kB).cwd("/work/lib/"),
         held({"Claude (app) working", "Codex (lib) working"}),
         {runStarted(2, kB, "/work/lib/")}},
        {10, Snap().offline(), held({"Claude (app) working", "Codex (lib) working"})},
        {29, tick(), held({"Claude (app) working", "Codex (lib) working"})},
        // networkPauseAfter reached; the run without a process goes on working.
        {30,
         tick(),
         held({aPaused, "Codex (lib) working"}),
         {freeze(kA, 100), pausedEntry(30, kA, "/work/app", "network"), networkAlert(30, "Claude (app)")}},
        {40, tick(), held({aPaused, "Codex (lib) working"})},
        {50,
         exited(kB),
         held({aPaused}),
         {journal({.date = at(50),
                   .kind = JKind::runEnded,
                   .run = kB,
                   .cwd = "/work/lib/",
                   .reason = "process exited",
                   .workingSeconds = 48}),
          alert("ended-codex:s2-" + stamp(50), "Codex stopped mid-run", "Reason: process exited.", Level::warning,
                Category::system, kB)}},
        {1809, tick(), held({aPaused})},
        // After networkWaitMax the paused run no longer holds the machine, but stays paused.
        {1810, tick(), released(), {releaseOnly(1810, "agents finished")}},
        {1900, Snap(), held(kAWorking), resumedWithAlert(1900, kA, 100, "/work/app", "Claude (app)", "network")},
    };
    runScenario(engine, steps);
    // The online snapshot at 1900 clears the lost-network time.
    EXPECT_FALSE(engine.networkLostSince());
}

TEST(PolicyEngineMachineGuards, NetworkAlertWaitsForAnInputThatPauses) {
    PolicySettings settings;
    // A zero delay pauses a run at its first event while offline. The offline snapshot at 0, with
    // no run, brings no alert; the alert waits for the first pause. B, paused at 2, adds no second
    // alert.
    settings.networkPauseAfter = 0;
    PolicyEngine engine = makeEngine(settings);
    std::vector<Step> steps = {
        {0, Snap().offline(), released()},
        {1,
         Ev(Kind::promptSubmitted).cwd("/work/app").pid(100),
         held({pausedReason("Claude (app)", "network")}),
         {runStarted(1, kA, "/work/app"), freeze(kA, 100), pausedEntry(1, kA, "/work/app", "network"),
          networkAlert(1, "Claude (app)")}},
        // One alert per outage.
        {2,
         Ev(Kind::promptSubmitted, kB).cwd("/work/lib/").pid(200),
         held({pausedReason("Claude (app)", "network"), pausedReason("Codex (lib)", "network")}),
         {runStarted(2, kB, "/work/lib/"), freeze(kB, 200), pausedEntry(2, kB, "/work/lib/", "network")}},
    };
    runScenario(engine, steps);
}

// Heat and network pauses hand over to each other so that a run resumes only
// when both causes are gone.
TEST(PolicyEngineMachineGuards, HeatAndNetworkHandOver) {
    PolicyEngine engine = makeEngine();
    const std::string thermal = pausedReason("Claude (app)", "thermal");
    const std::string network = pausedReason("Claude (app)", "network");
    // Trace: at 10 heat with the lid closed pauses at once. At 20 the cooling hands the pause over
    // to the network with no thaw or freeze, and the return at 40 resumes it as a network pause.
    // Offline from 50 pauses again at 70, 20 s later. Heat at 80 adds only a watching alert. The
    // network's return at 90 while hot with the lid closed hands over to heat, and cooling at 100
    // resumes it. With the lid open, offline from 110 pauses at 130, and the return at 140 resumes
    // despite the heat.
    std::vector<Step> steps = {
        {0, Snap(), released()},
        {1, Ev(Kind::promptSubmitted).cwd("/work/app").pid(100), held(kAWorking), {runStarted(1, kA, "/work/app")}},
        {10, Snap().thermal(ThermalLevel::serious).lidClosed(0).offline(), held({thermal}),
         then({freeze(kA, 100), pausedEntry(10, kA, "/work/app", "thermal")},
              thermalTrip(10, "hot", "Paused Claude (app) until it cools down.", Level::warning))},
        // Cool again but offline: the pause becomes a network pause.
        {20, Snap().thermal(ThermalLevel::fair).lidClosed(0).offline(), held({network})},
        {40, Snap().thermal(ThermalLevel::fair).lidClosed(0), held(kAWorking),
         resumedWithAlert(40, kA, 100, "/work/app", "Claude (app)", "network")},
        {50, Snap().lidClosed(0).offline(), held(kAWorking)},
        {70,
         Snap().lidClosed(0).offline(),
         held({network}),
         {freeze(kA, 100), pausedEntry(70, kA, "/work/app", "network"), networkAlert(70, "Claude (app)")}},
        {80, Snap().thermal(ThermalLevel::serious).lidClosed(0).offline(), held({network}),
         thermalTrip(80, "hot", "Watching temperature.", Level::warning)},
        // The network is back while still hot with the lid closed: the pause becomes a heat pause.
        {90, Snap().thermal(ThermalLevel::serious).lidClosed(0), held({thermal})},
        {100, Snap().lidClosed(0), held(kAWorking),
         resumedWithAlert(100, kA, 100, "/work/app", "Claude (app)", "thermal")},
        // With the lid open the network's return resumes even while hot.
        {110, Snap().offline(), held(kAWorking)},
        {130,
         Snap().offline(),
         held({network}),
         {freeze(kA, 100), pausedEntry(130, kA, "/work/app", "network"), networkAlert(130, "Claude (app)")}},
        {140, Snap().thermal(ThermalLevel::serious), held(kAWorking),
         resumedWithAlert(140, kA, 100, "/work/app", "Claude (app)", "network")},
    };
    runScenario(engine, steps);
    // One pause record per pause; the hand-overs keep the record open.
    const orvia::Run& run = engine.runs().at(kA);
    // ASSERT stops the test before indexing if fewer than three records exist.
    ASSERT_EQ(run.pauses.size(), 3u);
    // The first record keeps the reason it began with, thermal, even though it ended at 40 as a
    // network pause.
    EXPECT_EQ(run.pauses[0], (PauseRecord{PauseReason::thermal, at(10), at(40)}));
    EXPECT_EQ(run.pauses[1], (PauseRecord{PauseReason::network, at(70), at(100)}));
}
