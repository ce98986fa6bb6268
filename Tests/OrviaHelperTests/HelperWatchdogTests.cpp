#include <gtest/gtest.h>

#include "HelperFixture.hpp"

namespace orvia::testing {
namespace {

using Strings = std::vector<std::string>;

TEST_F(HelperTest, HardKillAtSevenPercentRestoresAndSleepsAClosedMachine) {
    send(HelperRequest::Apply{HelperPlan{true, true}});
    machine.source = PowerSource::battery;
    machine.lid = true;
    machine.percent = 8;
    clearRecords();

    helper->watchdog();
    EXPECT_TRUE(machine.calls.empty());
    EXPECT_TRUE(lines.empty());

    machine.percent = 7;
    helper->watchdog();
    EXPECT_EQ(messages(), (Strings{"HARD KILL: battery at 7%", "restored automatic system updates setting",
                                   "restored defaults (battery at 7%)"}));
    EXPECT_EQ(machine.calls, (Strings{"enable", "sleep"}));
    EXPECT_EQ(helper->plan(), HelperPlan::released());

    // Released now: later passes leave the machine alone.
    clearRecords();
    helper->watchdog();
    EXPECT_TRUE(machine.calls.empty());
}

TEST_F(HelperTest, HardKillAtCriticalHeatLeavesAnOpenMachineAwake) {
    send(HelperRequest::Apply{HelperPlan{true, false}});
    machine.thermal = ThermalLevel::critical;
    clearRecords();

    helper->watchdog();
    EXPECT_EQ(messages(), (Strings{"HARD KILL: thermal pressure critical", "restored defaults (thermal pressure critical)"}));
    EXPECT_EQ(machine.calls, Strings{"enable"});
}

TEST_F(HelperTest, HeatDoesNotTakeBackADeferralAlone) {
    send(HelperRequest::Apply{HelperPlan{false, true}});
    machine.thermal = ThermalLevel::critical;
    clearRecords();

    helper->watchdog();
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(updates.calls.empty());
    EXPECT_EQ(helper->plan(), (HelperPlan{false, true}));
}

TEST_F(HelperTest, ASilentServiceLosesItsPlanAfterThirtySeconds) {
    send(HelperRequest::Apply{HelperPlan{false, true}});
    clearRecords();

    advance(30);
    helper->watchdog();
    EXPECT_TRUE(lines.empty());

    advance(1.5);
    helper->watchdog();
    EXPECT_EQ(messages(), (Strings{"WATCHDOG: no heartbeat for 31s", "restored automatic system updates setting",
                                   "restored defaults (watchdog)"}));
    // The lid is open: nothing is put to sleep.
    EXPECT_EQ(machine.calls, Strings{"enable"});
    EXPECT_EQ(helper->plan(), HelperPlan::released());
}

TEST_F(HelperTest, ASilentServiceWithTheLidClosedSleepsTheMachine) {
    send(HelperRequest::Apply{HelperPlan{true, false}});
    machine.lid = true;
    clearRecords();
    advance(45);
    helper->watchdog();
    EXPECT_EQ(machine.calls, (Strings{"enable", "sleep"}));
}

TEST_F(HelperTest, AgeIsTakenFromTheMonotonicClock) {
    send(HelperRequest::Apply{HelperPlan{true, false}});
    clearRecords();
    // The wall clock jumps an hour ahead; only 10 seconds really passed.
    wallNow += std::chrono::hours(1);
    tickNow += std::chrono::seconds(10);
    helper->watchdog();
    EXPECT_TRUE(machine.calls.empty());
}

TEST_F(HelperTest, AReleasedPlanIsLeftAloneHoweverLongTheSilence) {
    send(HelperRequest::Apply{HelperPlan::released()});
    machine.source = PowerSource::battery;
    machine.percent = 2;
    machine.lid = true;
    clearRecords();
    advance(3600);
    helper->watchdog();
    EXPECT_TRUE(machine.calls.empty());
    EXPECT_TRUE(lines.empty());
}

} // namespace
} // namespace orvia::testing
