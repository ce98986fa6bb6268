/*
 * Runs PowerController over an assertion backed by FakeLocks, a suspend that only counts calls,
 * and a FakePeer helper at the socket it is given. The helper counts as installed while the
 * fixture's service file exists. Tests check the lock name taken from the first reason, retries
 * after refusal, the JSON lines sent to the helper, and how each reply sets helperReachable and
 * lastHelperError. They also check what restoreDefaults releases and when sleepNow suspends by
 * itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "OrviaBus/PowerController.hpp"
#include "OrviaBusTests/FakeLocks.hpp"
#include "OrviaKit/HelperResponse.hpp"
#include "OrviaKitTests/FakePeer.hpp"
#include "OrviaKitTests/ScopedEnvironment.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

// The helper's success reply, encoded once for every test.
const std::string okReply =
    OrviaJSON::encode(HelperResponse(HelperResponse::Ok{HelperStatus{.version = "0.5.0", .plan = HelperPlan{}}}), false);

std::string errorReply(const std::string& message) {
    return OrviaJSON::encode(HelperResponse(HelperResponse::Error{message}), false);
}

PowerPlan holdingThroughLid(std::vector<std::string> reasons) {
    return PowerPlan{.preventIdleSleep = true, .disableLidSleep = true, .deferOSUpdates = false, .reasons = reasons};
}

/// A controller over fake locks, a fake suspend and a helper at `socket`
/// that counts as installed while its service file exists.
class PowerControllerTest : public ::testing::Test {
protected:
    // The suspend callable only bumps the counter, so tests can see whether the controller fell
    // back to suspending itself.
    PowerController controller(const std::string& socket) {
        return PowerController(HelperClient(socket), IdleSleepAssertion(locks.take()), [this] { ++suspends; },
                               unitFile);
    }
    // The controller treats the helper as installed while this file exists.
    void install() { std::ofstream(unitFile) << "[Unit]\n"; }
    void uninstall() { std::filesystem::remove(unitFile); }

    ScopedEnvironment noOverride{"ORVIA_NO_HELPER", nullptr};
    TemporaryDirectory folder;
    std::filesystem::path unitFile = folder.path() / "orvia-helper.service";
    FakeLocks locks;
    int suspends = 0;
};

TEST_F(PowerControllerTest, AssertionFollowsThePlansNamedAfterTheFirstReason) {
    auto power = controller(folder.path() / "none.sock");
    // With no reasons, the locks are named "agent running", as the first two names below show.
    power.apply(holdingThroughLid({}));
    EXPECT_TRUE(power.holdsIdleAssertion());
    power.apply(holdingThroughLid({"claude working", "codex working"}));
    // The first reason changes on the second apply only. The third keeps it, so no new locks are
    // taken and names stays at four.
    power.apply(holdingThroughLid({"claude working"}));
    EXPECT_EQ(locks.names(), (std::vector<std::string>{"agent running", "agent running", "claude working",
                                                       "claude working"}));
    EXPECT_EQ(locks.held(), 2);

    power.apply(PowerPlan::released());
    EXPECT_FALSE(power.holdsIdleAssertion());
    EXPECT_EQ(locks.held(), 0);
    // After a release, the same first reason is asked for again.
    power.apply(holdingThroughLid({"claude working", "codex working"}));
    EXPECT_EQ(locks.names().back(), "claude working");
}

TEST_F(PowerControllerTest, RefusedAssertionIsRetriedByTheNextApply) {
    auto power = controller(folder.path() / "none.sock");
    locks.refuse(true);
    power.apply(holdingThroughLid({"a"}));
    EXPECT_FALSE(power.holdsIdleAssertion());
    locks.refuse(false);
    power.apply(holdingThroughLid({"b"}));
    EXPECT_TRUE(power.holdsIdleAssertion());
    // The refused apply still recorded one ask per kind, and the retry uses the new reason.
    EXPECT_EQ(locks.names(), (std::vector<std::string>{"a", "a", "b", "b"}));
}

TEST_F(PowerControllerTest, ApplySendsTheHelperTheLidAndUpdateFlags) {
    struct Case {
        const char* name;
        std::string reply;
        bool reachable;
        std::optional<std::string> error;
    };
    // Only ok counts as reachable. An error's message is kept even when empty, so an empty string
    // differs from no error.
    const std::vector<Case> cases{
        {"ok", okReply, true, std::nullopt},
        {"refused", errorReply("forbidden"), false, "forbidden"},
        {"refused without a message", errorReply(""), false, ""},
    };
    install();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePeer helper(c.reply);
        auto power = controller(helper.path());
        // This plan does not prevent sleep, so no locks are involved and the helper gets only the
        // lid and update flags.
        power.apply(PowerPlan{.preventIdleSleep = false, .disableLidSleep = true, .deferOSUpdates = true});
        // A plan that holds nothing is still sent, on every call: it is the helper's heartbeat.
        power.apply(PowerPlan::released());
        EXPECT_EQ(helper.lines(),
                  (std::vector<std::string>{R"({"apply":{"_0":{"deferOSUpdates":true,"disableLidSleep":true}}})",
                                            R"({"apply":{"_0":{"deferOSUpdates":false,"disableLidSleep":false}}})"}));
        EXPECT_EQ(power.helperReachable(), c.reachable);
        EXPECT_EQ(power.lastHelperError(), c.error);
    }
}

TEST_F(PowerControllerTest, SilentHelperIsGivenUpAfterThreeSecondsAndAGoodExchangeClearsTheError) {
    install();
    std::atomic<int> requests = 0;
    // The helper is silent on the first request and answers ok afterwards.
    FakePeer helper([&requests](const std::string&) {
        return requests++ == 0 ? std::nullopt : std::optional(okReply);
    });
    auto power = controller(helper.path());
    const auto start = std::chrono::steady_clock::now();
    power.apply(holdingThroughLid({"a"}));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The window sits around the three-second give-up.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(4500));
    EXPECT_FALSE(power.helperReachable());
    ASSERT_TRUE(power.lastHelperError());
    // Silence leaves a non-empty error text.
    EXPECT_NE(*power.lastHelperError(), "");

    power.apply(holdingThroughLid({"a"}));
    EXPECT_TRUE(power.helperReachable());
    EXPECT_EQ(power.lastHelperError(), std::nullopt);
}

TEST_F(PowerControllerTest, HelperNotInstalledIsNotAskedAndCountsAsUnreachable) {
    install();
    FakePeer helper(errorReply("forbidden"));
    auto power = controller(helper.path());
    power.apply(holdingThroughLid({"a"}));
    uninstall();
    power.apply(holdingThroughLid({"a"}));
    // Removing the file kept the second apply from reaching the helper, and the error from the
    // first exchange stays.
    EXPECT_EQ(helper.lines().size(), 1u);
    EXPECT_FALSE(power.helperReachable());
    EXPECT_EQ(power.lastHelperError(), "forbidden");
    // The locks do not depend on the helper.
    EXPECT_TRUE(power.holdsIdleAssertion());

    install();
    // Setting ORVIA_NO_HELPER skips the helper even with the file back.
    ScopedEnvironment noHelper("ORVIA_NO_HELPER", "1");
    power.apply(holdingThroughLid({"a"}));
    EXPECT_EQ(helper.lines().size(), 1u);
}

TEST_F(PowerControllerTest, RestoreDefaultsReleasesTheAssertionAndTheHelpersPlan) {
    install();
    struct Case {
        const char* name;
        std::string reply;
        bool reachable;
    };
    for (const auto& c : std::vector<Case>{{"ok", okReply, true}, {"refused", errorReply("busy"), false}}) {
        SCOPED_TRACE(c.name);
        std::atomic<int> requests = 0;
        // The first exchange (an apply) fails, so every outcome differs from the start.
        FakePeer helper([&](const std::string&) {
            return requests++ == 0 ? std::optional(errorReply("earlier")) : std::optional(c.reply);
        });
        auto power = controller(helper.path());
        power.apply(holdingThroughLid({"a"}));
        power.restoreDefaults();
        EXPECT_FALSE(power.holdsIdleAssertion());
        EXPECT_EQ(locks.held(), 0);
        // restoreDefaults sends its own request after the apply.
        EXPECT_EQ(helper.lines().back(), R"({"restoreDefaults":{}})");
        // Reachability follows the restoreDefaults reply, but lastHelperError keeps "earlier"
        // whatever that reply says.
        EXPECT_EQ(power.helperReachable(), c.reachable);
        EXPECT_EQ(power.lastHelperError(), "earlier");
    }
}

TEST_F(PowerControllerTest, RestoreDefaultsWithoutTheHelperLeavesItsReachabilityAlone) {
    install();
    FakePeer helper(okReply);
    auto power = controller(helper.path());
    power.apply(holdingThroughLid({"a"}));
    uninstall();
    // Uninstalled, restoreDefaults only drops the locks: the helper is not asked, and reachability
    // keeps the true left by the apply.
    power.restoreDefaults();
    EXPECT_TRUE(power.helperReachable());
    EXPECT_FALSE(power.holdsIdleAssertion());
    EXPECT_EQ(helper.lines().size(), 1u);
}

TEST_F(PowerControllerTest, SleepNowSuspendsItselfOnlyWhenTheHelperDoesNotDoIt) {
    struct Case {
        const char* name;
        bool installed;
        std::string reply;
        int suspends;
        std::size_t requests;
    };
    // The controller suspends once by itself when the helper refuses, replies with something
    // unparseable, or is not installed. Only an ok reply spares it.
    const std::vector<Case> cases{
        {"helper sleeps the machine", true, okReply, 0, 1},
        {"helper refuses", true, errorReply("no"), 1, 1},
        {"helper's reply is garbled", true, "{", 1, 1},
        {"no helper", false, okReply, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The service file persists across cases, so each case sets it explicitly.
        c.installed ? install() : uninstall();
        suspends = 0;
        FakePeer helper(c.reply);
        auto power = controller(helper.path());
        power.sleepNow();
        EXPECT_EQ(suspends, c.suspends);
        EXPECT_EQ(helper.lines(), std::vector<std::string>(c.requests, R"({"sleepNow":{}})"));
        // In every case a fresh controller reports unreachable with no error after sleepNow,
        // whatever the reply.
        EXPECT_FALSE(power.helperReachable());
        EXPECT_EQ(power.lastHelperError(), std::nullopt);
    }
}

} // namespace
