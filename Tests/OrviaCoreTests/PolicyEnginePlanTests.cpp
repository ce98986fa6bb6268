/*
 * Checks the power plan PolicyEngine returns as power, lid and helper state change. Each test
 * builds an engine with makeEngine, feeds it system snapshots and agent events at times from at(),
 * and compares either one Decision's plan or, through runScenario, every step's plan and effects.
 * A snapshot is handled before the events it should govern, so the plan reflects system state that
 * is already known. The cases cover the lid-sleep and update-deferral flags, the order of plan
 * reasons, the release when unplugging with the lid closed, and the battery and helper hints that
 * appear once.
 */
#include <gtest/gtest.h>

#include "OrviaCoreTests/EngineScenario.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

// The alert id carries the time stamp, so each new stretch on battery yields a distinct hint
// rather than a repeat of the first one.
Effect batteryLidHint(int64_t t) {
    return alert("battery-lid-" + stamp(t), "On battery: closing the lid sleeps the computer",
                 "Agents stop until you open it. Plug in, or turn on Lid Closed on Battery in Orvia.", Level::info,
                 Category::system);
}

// Unlike the battery hint, its id has no time in it.
Effect helperHint() {
    return alert(
        "helper-missing", "Closing the lid will put the computer to sleep",
        "Install the lid-closed helper from Orvia (one admin prompt) to keep agents running with the lid shut.",
        Level::info, Category::system);
}

} // namespace

TEST(PolicyEnginePlan, LidSleepAndUpdateDeferralFollowPowerAndHelper) {
    // The two settings are copied into PolicySettings; lid and defer are the expected flags handed
    // to heldWith.
    struct Case {
        const char* name;
        Snap snap;
        bool lidClosedOnBattery;
        bool deferOSUpdates;
        bool lid;
        bool defer;
    };
    // Lid sleep is blocked on AC, or on battery only with lidClosedOnBattery, but not with unknown
    // power or no helper even when that setting is on. Deferral follows deferOSUpdates and also
    // needs the helper.
    const Case cases[] = {
        {"ac with helper", Snap(), false, true, true, true},
        {"battery, lid closed on battery off", Snap().battery(50), false, true, false, true},
        {"battery, lid closed on battery on", Snap().battery(50), true, true, true, true},
        {"unknown power source", Snap().unknownPower(), true, true, false, true},
        {"no helper", Snap().noHelper(), true, true, false, false},
        {"deferral off", Snap(), false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolicySettings settings;
        settings.lidClosedOnBattery = c.lidClosedOnBattery;
        settings.deferOSUpdates = c.deferOSUpdates;
        PolicyEngine engine = makeEngine(settings);
        engine.handle(c.snap, at(0));
        Decision decision = engine.handle(Ev(Kind::promptSubmitted).cwd("/work/app").pid(1), at(1));
        EXPECT_EQ(decision.plan, heldWith(c.lid, c.defer, kAWorking));
    }
}

// Hold names come out alphabetically, "a" before "b", though "b" was added first; the run that
// only had sessionStarted adds no reason.
TEST(PolicyEnginePlan, ReasonsFollowDisplayOrderThenStayAwakeThenHolds) {
    PolicyEngine engine = makeEngine();
    engine.handle(Snap(), at(0));
    engine.handle(command(UserCommand::Hold{"b", at(1000)}), at(0));
    engine.handle(command(UserCommand::Hold{"a", at(1000)}), at(0));
    engine.handle(command(UserCommand::StayAwake{at(1000)}), at(0));
    engine.handle(Ev(Kind::sessionStarted, kC).cwd("/").pid(3), at(1));
    engine.handle(Ev(Kind::permissionRequested, kB).cwd("/work/lib/"), at(2));
    engine.handle(Ev(Kind::promptSubmitted).cwd("/work/app"), at(2));
    EXPECT_EQ(engine.plan().reasons, (std::vector<std::string>{"Claude (app) working", "Codex (lib) waiting for you",
                                                               "stay-awake requested", "a", "b"}));
}

// Unplugging with the lid closed ends lid-closed running: the machine sleeps
// when the user is away, and only the release is recorded when they are not.
TEST(PolicyEnginePlan, UnpluggingWithTheLidClosed) {
    PolicyEngine engine = makeEngine();
    // Each Step is a time, an input, the expected plan and, optionally, the expected effects. At
    // 80 the lidClosed value is 30 rather than 600, and only the release is recorded.
    std::vector<Step> steps = {
        {0, Snap().lidClosed(600), released()},
        {1, Ev(Kind::promptSubmitted).cwd("/work/app").pid(100), held(kAWorking), {runStarted(1, kA, "/work/app")}},
        {20, Snap().battery(80).lidClosed(600), heldWith(false, true, kAWorking),
         releaseAndSleep(20, "on battery with lid closed")},
        // Lid open on battery: the hint, once per stretch on battery.
        {30, Snap().battery(80), heldWith(false, true, kAWorking), {batteryLidHint(30)}},
        {40, tick(), heldWith(false, true, kAWorking)},
        {50, Snap().ac(80), held(kAWorking)},
        // Lid sleep comes back with the lid open: no release to record.
        {60, Snap().battery(80), heldWith(false, true, kAWorking), {batteryLidHint(60)}},
        {70, Snap().ac(80).lidClosed(30), held(kAWorking)},
        {80,
         Snap().battery(80).lidClosed(30),
         heldWith(false, true, kAWorking),
         {releaseOnly(80, "on battery with lid closed")}},
    };
    runScenario(engine, steps);
}

// With lidClosedOnBattery on, starting work on battery yields a plain hold and only the runStarted
// effect, with no battery hint.
TEST(PolicyEnginePlan, LidClosedOnBatteryGivesNoBatteryHint) {
    PolicySettings settings;
    settings.lidClosedOnBattery = true;
    PolicyEngine engine = makeEngine(settings);
    std::vector<Step> steps = {
        {0, Snap().battery(80), released()},
        {1, Ev(Kind::promptSubmitted).cwd("/work/app").pid(100), held(kAWorking), {runStarted(1, kA, "/work/app")}},
    };
    runScenario(engine, steps);
}

TEST(PolicyEnginePlan, HelperHintOnceWhileTheLidIsOpen) {
    PolicyEngine engine = makeEngine();
    // The hint needs both active work and an open lid: steps 1 and 2 give none, it appears at 3,
    // and steps 4 and 5 do not repeat it.
    std::vector<Step> steps = {
        // No active work, then a closed lid: no hint yet.
        {0, Snap().noHelper(), released()},
        {1, Snap().noHelper().lidClosed(), released()},
        {2,
         Ev(Kind::promptSubmitted).cwd("/work/app").pid(100),
         heldWith(false, false, kAWorking),
         {runStarted(2, kA, "/work/app")}},
        {3, Snap().noHelper(), heldWith(false, false, kAWorking), {helperHint()}},
        {4, Snap().noHelper().battery(50), heldWith(false, false, kAWorking)},
        {5, Snap().noHelper(), heldWith(false, false, kAWorking)},
    };
    runScenario(engine, steps);
}
