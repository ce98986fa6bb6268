/*
 * Drives the helper through its request handler, with a fake machine and update setting. Peers
 * outside the allowed set get forbidden, lines that do not decode get bad request, and every
 * accepted request counts as a heartbeat. An apply changes lid sleep before the deferral and only
 * what differs from the plan held. A refused lid lock or a safety refusal leaves lid sleep off in
 * the answered plan. Change lines are limited per window and the rest summed up after it;
 * restores, sleep-now and watchdog retries of a failed release are checked too.
 */
#include <gtest/gtest.h>

#include "HelperFixture.hpp"

namespace orvia::testing {
namespace {

using Strings = std::vector<std::string>;

// The first field is disableLidSleep and the second deferOSUpdates, as the answers below show.
const HelperPlan lidOff{true, false};
const HelperPlan both{true, true};

TEST_F(HelperTest, AnswersOnlyAllowedPeersAndDecodableLines) {
    const std::string apply = R"({"apply":{"_0":{"deferOSUpdates":false,"disableLidSleep":true}}})";
    // The peer is checked before the line is decoded, so a disallowed peer gets the same answer
    // for valid and invalid lines, and no heartbeat is recorded.
    EXPECT_EQ(helper->respond(apply, 502), R"({"error":{"_0":"forbidden"}})");
    // A peer that may not talk to us learns nothing, not even whether its line was valid.
    EXPECT_EQ(helper->respond("not json", 502), R"({"error":{"_0":"forbidden"}})");
    EXPECT_TRUE(machine.calls.empty());
    EXPECT_EQ(helper->lastHeartbeat(), std::nullopt);

    for (const auto& line : {"not json", "{}", R"({"apply":{}})", R"({"reboot":{}})"})
        EXPECT_EQ(helper->respond(line, 501), R"({"error":{"_0":"bad request"}})") << line;
    EXPECT_EQ(helper->lastHeartbeat(), std::nullopt);

    // Root is allowed without being passed. The answer carries the heartbeat time, the plan now
    // held, a version and a 30-second watchdog.
    EXPECT_EQ(helper->respond(apply, 0),
              R"({"ok":{"_0":{"lastHeartbeat":"2026-05-01T07:30:00Z","plan":{"deferOSUpdates":false,)"
              R"("disableLidSleep":true},"version":"0.5.0","watchdogSeconds":30.0}}})");
    EXPECT_EQ(machine.calls, Strings{"disable"});
}

TEST_F(HelperTest, EveryRequestIsAHeartbeat) {
    advance(5);
    auto response = send(HelperRequest::Heartbeat{});
    auto& status = std::get<HelperResponse::Ok>(response).status;
    EXPECT_EQ(status.lastHeartbeat, wallNow);
    EXPECT_EQ(status.plan, HelperPlan::released());
    EXPECT_TRUE(machine.calls.empty());
}

TEST_F(HelperTest, AppliesLidSleepBeforeTheDeferralAndOnlyOnAChange) {
    auto response = send(HelperRequest::Apply{both});
    EXPECT_EQ(std::get<HelperResponse::Ok>(response).status.plan, both);
    EXPECT_EQ(machine.calls, Strings{"disable"});
    // The setting is read before the deferral and again after it; the value read first is what a
    // later restore passes back, as restore 1 shows below.
    EXPECT_EQ(updates.calls, (Strings{"read", "defer", "read"}));
    EXPECT_EQ(messages(), (Strings{"disablesleep \u2192 true", "deferred automatic system updates"}));

    clearRecords();
    send(HelperRequest::Apply{both});
    // Applying the plan already held calls nothing and logs nothing.
    EXPECT_TRUE(machine.calls.empty());
    EXPECT_TRUE(updates.calls.empty());
    EXPECT_TRUE(lines.empty());

    send(HelperRequest::Apply{HelperPlan{false, true}});
    EXPECT_EQ(machine.calls, Strings{"enable"});
    // Only the part that differs is applied: the deferral stays in place and updates are not
    // touched.
    EXPECT_TRUE(updates.calls.empty());
    EXPECT_EQ(messages(), Strings{"disablesleep \u2192 false"});
}

TEST_F(HelperTest, ARefusedLidLockIsAnsweredAsNotHeldLoggedOnceAndAskedForAgain) {
    const std::string refusal = "disablesleep 1 failed: logind did not grant the handle-lid-switch lock: Access denied";
    machine.refusedLocks = 2;
    for (int request = 0; request < 2; ++request) {
        auto response = send(HelperRequest::Apply{both});
        // With the lock refused, the answer reports lid sleep not disabled while the deferral
        // still goes ahead, and the same refusal is logged once though it was asked for twice.
        EXPECT_EQ(std::get<HelperResponse::Ok>(response).status.plan, (HelperPlan{false, true})) << request;
        EXPECT_FALSE(helper->plan().disableLidSleep) << request;
    }
    EXPECT_EQ(machine.calls, (Strings{"disable", "disable"}));
    EXPECT_EQ(messages(), (Strings{refusal, "deferred automatic system updates"}));

    // Granted at the third request: held from then on, and no longer asked for.
    clearRecords();
    // Once the lock is granted, the plan held is the one requested, and a repeat request does not
    // ask again.
    EXPECT_EQ(std::get<HelperResponse::Ok>(send(HelperRequest::Apply{both})).status.plan, both);
    send(HelperRequest::Apply{both});
    EXPECT_EQ(machine.calls, Strings{"disable"});
    EXPECT_EQ(messages(), Strings{"disablesleep \u2192 true"});

    // A refusal after the lock was let go is news again.
    send(HelperRequest::Apply{HelperPlan::released()});
    machine.refusedLocks = 1;
    clearRecords();
    send(HelperRequest::Apply{lidOff});
    // After a release, the same refusal is logged again.
    EXPECT_EQ(messages(), Strings{refusal});
    // No release of a lock that was never held, from the watchdog either.
    helper->watchdog();
    // The watchdog does not enable lid sleep that was never disabled, so the refused disable stays
    // the only call.
    EXPECT_EQ(machine.calls, Strings{"disable"});
}

TEST_F(HelperTest, APlanSwitchedBackAndForthIsSummedUpOnceItsWindowIsOver) {
    // ChangeLogLimit gives a window in seconds and a number of free lines written one by one;
    // further changes within the window are only counted.
    const auto window = static_cast<double>(ChangeLogLimit::window.count());
    for (int request = 0; request < 30; ++request) {
        send(HelperRequest::Apply{request % 2 == 0 ? lidOff : HelperPlan::released()});
        advance(0.5);
    }
    EXPECT_EQ(machine.calls.size(), 30u);
    // 30 changes half a second apart span 15 seconds, inside the window. The summary's 20 more
    // means ten were logged, one line each, filling the free lines.
    EXPECT_EQ(lines.size(), ChangeLogLimit::freeLines);

    // Nothing is said before the window is over...
    helper->watchdog();
    EXPECT_EQ(lines.size(), ChangeLogLimit::freeLines);
    // ...then the rest comes as one line, from the next watchdog pass.
    advance(window);
    // The summary waits for the first watchdog pass after the window ends and names the plan now
    // held; a further pass adds nothing.
    helper->watchdog();
    ASSERT_EQ(lines.size(), ChangeLogLimit::freeLines + 1);
    EXPECT_EQ(messages().back(), "plan switched often: 20 more changes within 60s not logged one by one; now "
                                 "disablesleep false, updates not deferred");
    helper->watchdog();
    EXPECT_EQ(lines.size(), ChangeLogLimit::freeLines + 1);

    // A quiet plan logs every change again, and a flood of restores is held
    // back like any other change.
    clearRecords();
    send(HelperRequest::Apply{lidOff});
    EXPECT_EQ(messages(), Strings{"disablesleep \u2192 true"});
    // Restores count as changes: the apply and nine restores use the ten free lines, leaving 11 of
    // the 20 restores for the summary, which a heartbeat after the window also brings out.
    for (int request = 0; request < 20; ++request) send(HelperRequest::RestoreDefaults{});
    EXPECT_EQ(lines.size(), ChangeLogLimit::freeLines);
    advance(window);
    send(HelperRequest::Heartbeat{});
    EXPECT_EQ(messages().back(), "plan switched often: 11 more changes within 60s not logged one by one; now "
                                 "disablesleep false, updates not deferred");

    // A refusal is news again after each release, so it is held back too.
    clearRecords();
    machine.refusedLocks = 100;
    for (int request = 0; request < 30; ++request)
        send(HelperRequest::Apply{request % 2 == 0 ? lidOff : HelperPlan::released()});
    // With every lock refused, each apply brings a refusal, and these are held back within the
    // limit just as changes are.
    EXPECT_EQ(lines.size(), ChangeLogLimit::freeLines);
}

TEST_F(HelperTest, RefusesToKeepAHotOrNearlyEmptyMachineRunningWithItsLidClosed) {
    struct Case {
        ThermalLevel thermal;
        PowerSource source;
        std::optional<int> percent;
        std::optional<std::string> refusal;
    };
    const std::vector<Case> cases{
        {ThermalLevel::critical, PowerSource::ac, 90, "thermal pressure critical"},
        {ThermalLevel::nominal, PowerSource::battery, 7, "battery at 7%"},
        {ThermalLevel::nominal, PowerSource::battery, 0, "battery at 0%"},
        {ThermalLevel::serious, PowerSource::battery, 8, std::nullopt},
        {ThermalLevel::nominal, PowerSource::ac, 3, std::nullopt},
        {ThermalLevel::nominal, PowerSource::unknown, 3, std::nullopt},
        {ThermalLevel::nominal, PowerSource::battery, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        machine = FakeMachine{};
        machine.thermal = c.thermal;
        machine.source = c.source;
        machine.percent = c.percent;
        makeHelper({501});
        clearRecords();

        auto response = send(HelperRequest::Apply{both});
        const auto& plan = std::get<HelperResponse::Ok>(response).status.plan;
        const std::string label = c.refusal.value_or("no reason");
        // Refusals come for a critical thermal level, and on battery at 7 % and at 0 %. Serious
        // heat, 8 % on battery, a low percent on AC or unknown power, and a battery with no
        // percent all pass.
        EXPECT_EQ(helper->hardKillReason(), c.refusal) << label;
        if (c.refusal) {
            EXPECT_EQ(plan, (HelperPlan{false, true})) << label;
            // A refusal means lid sleep is never asked for, yet the deferral is still applied.
            EXPECT_TRUE(machine.calls.empty()) << label;
            EXPECT_EQ(messages().front(), "refusing to disable sleep: " + *c.refusal) << label;
        } else {
            EXPECT_EQ(plan, both) << label;
            EXPECT_EQ(machine.calls, Strings{"disable"}) << label;
        }
        std::filesystem::remove_all(stateFolder());
    }
}

TEST_F(HelperTest, SleepNowReleasesThePlanFirst) {
    send(HelperRequest::Apply{both});
    clearRecords();

    auto response = send(HelperRequest::SleepNow{});
    EXPECT_EQ(std::get<HelperResponse::Ok>(response).status.plan, HelperPlan::released());
    // Sleep-now first enables lid sleep and restores updates with the value read when the deferral
    // was applied, and only then sleeps.
    EXPECT_EQ(machine.calls, (Strings{"enable", "sleep"}));
    EXPECT_EQ(updates.calls, Strings{"restore 1"});
}

TEST_F(HelperTest, RestoreDefaultsReleasesLidSleepEvenWhenNothingIsHeld) {
    send(HelperRequest::RestoreDefaults{});
    EXPECT_EQ(machine.calls, Strings{"enable"});
    // With nothing held, the restore still enables lid sleep and asks for any leftover to be
    // removed instead of restoring a value.
    EXPECT_EQ(updates.calls, Strings{"remove leftover"});
    EXPECT_EQ(messages(), Strings{"restored defaults (requested)"});

    send(HelperRequest::Apply{both});
    clearRecords();
    helper->restoreDefaults("signal");
    EXPECT_EQ(machine.calls, Strings{"enable"});
    EXPECT_EQ(updates.calls, Strings{"restore 1"});
    // With a deferral held, the restore passes the original value and logs the update restore
    // before the closing line, which names the reason given.
    EXPECT_EQ(messages(), (Strings{"restored automatic system updates setting", "restored defaults (signal)"}));
    EXPECT_EQ(helper->plan(), HelperPlan::released());
}

TEST_F(HelperTest, AFailedReleaseOfLidSleepIsRetriedOnEveryWatchdogPassUntilItWorks) {
    send(HelperRequest::Apply{lidOff});
    machine.failingReleases = 2;
    clearRecords();

    send(HelperRequest::Apply{HelperPlan::released()});
    EXPECT_TRUE(helper->lidSleepRestorePending());
    // A failed release is logged, yet the plan is still reported as released and the release is
    // left pending.
    EXPECT_EQ(messages(), (Strings{"disablesleep 0 failed: the lock would not go", "disablesleep \u2192 false"}));

    helper->watchdog();
    EXPECT_EQ(machine.calls, (Strings{"enable", "enable"}));
    EXPECT_TRUE(helper->lidSleepRestorePending());

    helper->watchdog();
    EXPECT_FALSE(helper->lidSleepRestorePending());
    helper->watchdog();
    // With two failures queued, the request and the first watchdog pass fail, the second pass
    // succeeds and clears the pending state, and the third makes no call.
    EXPECT_EQ(machine.calls, (Strings{"enable", "enable", "enable"}));
    EXPECT_EQ(messages().back(), "disablesleep \u2192 false");
}

TEST_F(HelperTest, AFailedReleaseDuringARestoreIsRetriedToo) {
    send(HelperRequest::Apply{lidOff});
    machine.failingReleases = 1;
    helper->restoreDefaults("signal");
    EXPECT_EQ(helper->plan(), HelperPlan::released());
    EXPECT_TRUE(helper->lidSleepRestorePending());

    helper->watchdog();
    EXPECT_FALSE(helper->lidSleepRestorePending());
    // The restore's own enable fails, and the watchdog's retry succeeds.
    EXPECT_EQ(machine.calls, (Strings{"disable", "enable", "enable"}));
}

} // namespace
} // namespace orvia::testing
