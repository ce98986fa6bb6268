#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OrviaBus/DesktopIdleTime.hpp"
#include "OrviaBus/DesktopSession.hpp"
#include "OrviaBus/IdleSleepAssertion.hpp"
#include "OrviaBusTests/FakeLocks.hpp"
#include "OrviaKitTests/ScopedEnvironment.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/Eventually.hpp"
#include "TestSupport/MockDesktop.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

const milliseconds settleLimit{10'000};

MockDesktopInhibitor suspendInhibitor(const std::string& reason) { return {"orvia", reason, 4, 0}; }
MockDesktopInhibitor powerInhibitor(const std::string& reason) { return {"orvia", reason, 0, 0}; }

/// A private session bus with the desktop's stand-ins.
class DesktopSessionTest : public ::testing::Test {
protected:
    PrivateBus bus{PrivateBus::Kind::session};
    MockDesktop desktop{bus};
};

TEST_F(DesktopSessionTest, HoldsSuspendOnlyWithTheApplicationIDWhileAskedAndSaysTheCurrentReason) {
    desktop.startSessionManager();
    desktop.startPowerManager();
    DesktopSession session;
    session.inhibit(true, "Claude (api) working");
    ASSERT_TRUE(session.settle(settleLimit));
    session.inhibit(true, "Codex (web) working");
    ASSERT_TRUE(session.settle(settleLimit));
    EXPECT_EQ(desktop.sessionInhibitors(), std::vector{suspendInhibitor("Codex (web) working")});
    EXPECT_EQ(desktop.inhibitedActions(), 4u) << "suspend only: never idle (8), so the screen still blanks";
    EXPECT_EQ(desktop.powerInhibitors(), std::vector{powerInhibitor("Codex (web) working")});
    const DesktopHoldState held{.sessionManager = {true, true, false}, .powerManager = {true, true, false}};
    EXPECT_EQ(session.state(), held);

    session.inhibit(false, "");
    ASSERT_TRUE(session.settle(settleLimit));
    EXPECT_EQ(desktop.sessionInhibitors(), std::vector<MockDesktopInhibitor>{});
    EXPECT_EQ(desktop.inhibitedActions(), 0u);
    EXPECT_EQ(desktop.powerInhibitors(), std::vector<MockDesktopInhibitor>{});
    const DesktopHoldState released{.sessionManager = {true, false, false}, .powerManager = {true, false, false}};
    EXPECT_EQ(session.state(), released);
}

TEST_F(DesktopSessionTest, ANewReasonIsHeldBeforeTheOldInhibitorIsLetGo) {
    desktop.startSessionManager();
    desktop.startPowerManager();
    DesktopSession session;
    session.inhibit(true, "Claude (proj) working");
    ASSERT_TRUE(session.settle(settleLimit));
    for (const std::string reason : {"Claude (other) working", "Codex (web) working", "Claude (other) working"}) {
        SCOPED_TRACE(reason);
        session.inhibit(true, reason);
        ASSERT_TRUE(session.settle(settleLimit));
        EXPECT_EQ(desktop.sessionInhibitors(), std::vector{suspendInhibitor(reason)});
        EXPECT_EQ(desktop.powerInhibitors(), std::vector{powerInhibitor(reason)});
        const DesktopHoldState held{.sessionManager = {true, true, false}, .powerManager = {true, true, false}};
        EXPECT_EQ(session.state(), held);
    }
    EXPECT_EQ(desktop.sessionEmptied(), 0u) << "the session manager was left without our inhibitor in between";
    EXPECT_EQ(desktop.powerEmptied(), 0u) << "the power manager was left without our inhibitor in between";

    session.inhibit(false, "");
    ASSERT_TRUE(session.settle(settleLimit));
    EXPECT_EQ(desktop.sessionEmptied(), 1u);
    EXPECT_EQ(desktop.powerEmptied(), 1u);
}

// KDE enforces (lists, and counts in HasInhibit) an inhibitor some 5 s after
// granting it, but drops one at once: the old one must outlast that.
TEST(DesktopSession, APowerManagerEnforcingLateNeverListsNothingDuringASwitch) {
    struct Case {
        const char* name;
        const char* parameters;
        milliseconds keepOldFor;
        /// It lists nothing, so the old one stays for the whole limit.
        bool untilTheLimit;
    };
    const std::vector<Case> cases{
        {"listed as KDE lists, a(ss)", R"({"enforce_after": 1000})", milliseconds(10'000), false},
        {"listed as newer KDE lists, aas", R"({"enforce_after": 1000, "listed_as": "aas"})", milliseconds(10'000),
         false},
        {"no list, as Xfce", R"({"enforce_after": 1000, "listed_as": ""})", milliseconds(2500), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus(PrivateBus::Kind::session);
        MockDesktop desktop(bus);
        desktop.startPowerManager(c.parameters);
        DesktopSession session(c.keepOldFor);
        session.inhibit(true, "Claude (proj) working");
        ASSERT_TRUE(eventually([&] { return desktop.powerHasInhibit(); }));

        const auto start = steady_clock::now();
        session.inhibit(true, "Codex (web) working");
        ASSERT_TRUE(session.settle(milliseconds(30'000)));
        const auto took = steady_clock::now() - start;
        EXPECT_EQ(desktop.powerEmptied(), 0u) << "the power manager enforced no inhibitor during the switch";
        EXPECT_TRUE(desktop.powerHasInhibit());
        EXPECT_EQ(desktop.powerInhibitors(), std::vector{powerInhibitor("Codex (web) working")});
        EXPECT_EQ(session.state().powerManager, (DesktopInhibitorState{true, true, false}));
        if (c.untilTheLimit)
            EXPECT_GE(took, c.keepOldFor);
        else
            EXPECT_LT(took, c.keepOldFor) << "the old one goes once the new one is listed";
    }
}

TEST_F(DesktopSessionTest, SwitchingOffDuringASwitchLetsGoOfTheOldAndTheNewInhibitorAtOnce) {
    desktop.startPowerManager(R"({"enforce_after": 1000, "listed_as": ""})");
    DesktopSession session(milliseconds(60'000));
    session.inhibit(true, "Claude (proj) working");
    ASSERT_TRUE(eventually([&] { return desktop.powerHasInhibit(); }));
    session.inhibit(true, "Codex (web) working");
    ASSERT_TRUE(eventually([&] { return desktop.powerInhibitors().size() == 2; }));

    session.inhibit(false, "");
    ASSERT_TRUE(session.settle(settleLimit));
    EXPECT_TRUE(eventually([&] { return desktop.calls("power_management", "UnInhibit") == 2; }));
    EXPECT_EQ(desktop.powerInhibitors(), std::vector<MockDesktopInhibitor>{});
    EXPECT_EQ(session.state(), (DesktopHoldState{.sessionManager = {}, .powerManager = {true, false, false}}));
}

TEST_F(DesktopSessionTest, ANewReasonRefusedKeepsTheOldInhibitorHeldAndANewerOneReplacesIt) {
    desktop.startSessionManager();
    DesktopSession session;
    session.inhibit(true, "Claude (proj) working");
    ASSERT_TRUE(session.settle(settleLimit));
    // GNOME refuses an inhibitor without a reason.
    session.inhibit(true, "");
    ASSERT_TRUE(session.settle(settleLimit));
    EXPECT_EQ(desktop.sessionInhibitors(), std::vector{suspendInhibitor("Claude (proj) working")});
    EXPECT_EQ(session.state().sessionManager, (DesktopInhibitorState{true, true, false}));

    session.inhibit(true, "Claude (other) working");
    ASSERT_TRUE(session.settle(settleLimit));
    EXPECT_EQ(desktop.sessionInhibitors(), std::vector{suspendInhibitor("Claude (other) working")});
    EXPECT_EQ(desktop.sessionEmptied(), 0u);
}

TEST_F(DesktopSessionTest, OnlyServicesOnTheBusAreAskedAndEndingTheSessionReleasesThem) {
    desktop.startPowerManager();
    {
        DesktopSession session;
        session.inhibit(true, "agent running");
        ASSERT_TRUE(session.settle(settleLimit));
        EXPECT_EQ(desktop.powerInhibitors(), std::vector{powerInhibitor("agent running")});
        const DesktopHoldState onlyPower{.sessionManager = {}, .powerManager = {true, true, false}};
        EXPECT_EQ(session.state(), onlyPower);
    }
    EXPECT_EQ(desktop.powerInhibitors(), std::vector<MockDesktopInhibitor>{});
}

TEST_F(DesktopSessionTest, ARestartedSessionManagerGetsTheInhibitorAgainAtOnce) {
    auto first = desktop.startSessionManager();
    DesktopSession session;
    session.inhibit(true, "Claude (api) working");
    ASSERT_TRUE(session.settle(settleLimit));
    ASSERT_EQ(desktop.sessionInhibitors().size(), 1u);

    bus.stopMock(first);
    EXPECT_TRUE(eventually([&] { return !session.state().sessionManager.present; }));
    EXPECT_FALSE(session.state().sessionManager.held);
    desktop.startSessionManager();
    // Nothing asks again: the name's return alone brings the inhibitor back.
    std::vector<MockDesktopInhibitor> taken;
    EXPECT_TRUE(eventually([&] {
        taken = desktop.sessionInhibitors();
        return !taken.empty();
    }));
    EXPECT_EQ(taken, std::vector{suspendInhibitor("Claude (api) working")});
    EXPECT_TRUE(eventually([&] { return session.state().sessionManager.held; }));
}

TEST_F(DesktopSessionTest, AnInhibitorTheSessionManagerDoesNotCountIsRefusedAndAskedForAgain) {
    desktop.startSessionManager(R"({"ignoring": true})");
    FakeLocks locks;
    auto session = std::make_shared<DesktopSession>();
    IdleSleepAssertion assertion(locks.take(), session);
    assertion.set(true, "Claude (api) working");
    assertion.settle(settleLimit);
    EXPECT_EQ(session->state().sessionManager, (DesktopInhibitorState{true, false, true}));
    // logind's locks hold, yet GNOME would still suspend: that is said.
    const AwakeHold refused{{"logind's idle lock", "logind's sleep lock"},
                            "the GNOME session refused to hold off suspend"};
    EXPECT_EQ(assertion.hold(), refused);
    EXPECT_EQ(desktop.calls("gnome_session_manager", "Inhibit"), 1u);
    EXPECT_TRUE(eventually([&] { return desktop.calls("gnome_session_manager", "Uninhibit") == 1; }))
        << "the uncounted cookie is given back";

    // The next tick's plan asks again.
    assertion.set(true, "Claude (api) working");
    assertion.settle(settleLimit);
    EXPECT_EQ(desktop.calls("gnome_session_manager", "Inhibit"), 2u);
    EXPECT_EQ(assertion.hold(), refused);

    assertion.set(false, "");
    assertion.settle(settleLimit);
    EXPECT_EQ(session->state().sessionManager, (DesktopInhibitorState{true, false, false}));
    EXPECT_EQ(assertion.hold(), AwakeHold{});
}

TEST_F(DesktopSessionTest, HeldByTheDesktopAloneIsHeld) {
    desktop.startSessionManager();
    FakeLocks locks;
    locks.refuse(true);
    IdleSleepAssertion assertion(locks.take(), std::make_shared<DesktopSession>());
    assertion.set(true, "agent running");
    assertion.settle(settleLimit);
    EXPECT_TRUE(assertion.isHeld());
    EXPECT_EQ(assertion.hold(), (AwakeHold{{"the GNOME session"}}));
}

TEST(DesktopSession, WithoutABusNothingIsTakenNothingWaitsAndTheStatusSaysWhy) {
    TemporaryDirectory folder;
    PrivateBus empty(PrivateBus::Kind::session);
    const std::string missing = "unix:path=" + (folder.path() / "no-bus").string();
    for (const std::string& address : {missing, empty.address()}) {
        SCOPED_TRACE(address);
        ScopedEnvironment elsewhere("DBUS_SESSION_BUS_ADDRESS", address.c_str());
        FakeLocks locks;
        locks.refuse(true);
        auto session = std::make_shared<DesktopSession>();
        IdleSleepAssertion assertion(locks.take(), session);
        const auto start = steady_clock::now();
        assertion.set(true, "agent running");
        EXPECT_LT(steady_clock::now() - start, milliseconds(100)) << "the caller never waits on the bus";
        assertion.settle(settleLimit);
        EXPECT_EQ(session->state(), DesktopHoldState{});
        EXPECT_FALSE(assertion.isHeld());
        EXPECT_EQ(assertion.hold(), (AwakeHold{{}, "logind gave no idle or sleep lock"}));
        DesktopIdleTime idle;
        EXPECT_EQ(idle.seconds(milliseconds(2000)), std::nullopt);
    }
}

TEST_F(DesktopSessionTest, APowerManagerSlowerThanTheLimitIsSaidNotToAnswerAndItsLateInhibitorIsKept) {
    desktop.startSessionManager();
    desktop.startPowerManager(R"({"answer_after": 4000})");
    FakeLocks locks;
    auto session = std::make_shared<DesktopSession>();
    IdleSleepAssertion assertion(locks.take(), session);
    const auto start = steady_clock::now();
    assertion.set(true, "agent running");
    EXPECT_LT(steady_clock::now() - start, milliseconds(100));
    // The session manager's inhibitor does not wait for the power manager's.
    EXPECT_TRUE(eventually([&] { return session->state().sessionManager.held; }));
    EXPECT_EQ(desktop.powerInhibitors(), std::vector<MockDesktopInhibitor>{});
    const AwakeHold silent{{"logind's idle lock", "logind's sleep lock", "the GNOME session"},
                           "the desktop's power manager does not answer"};
    EXPECT_TRUE(eventually([&] { return assertion.hold() == silent; })) << assertion.hold().problem.value_or("");
    EXPECT_TRUE(session->state().powerManager.silent);
    for (int tick = 0; tick < 3; ++tick) assertion.set(true, "agent running");

    // The late answer is the hold: nothing was asked twice or dropped.
    EXPECT_TRUE(eventually([&] { return session->state().powerManager.held; }));
    EXPECT_EQ(desktop.powerInhibitors(), std::vector{powerInhibitor("agent running")});
    EXPECT_EQ(assertion.hold(), (AwakeHold{{"logind's idle lock", "logind's sleep lock", "the GNOME session",
                                            "the desktop's power manager"}}));
    EXPECT_EQ(desktop.calls("power_management", "Inhibit"), 1u);
    EXPECT_EQ(desktop.calls("gnome_session_manager", "Inhibit"), 1u);
    EXPECT_EQ(desktop.sessionInhibitors().size(), 1u);
}

TEST_F(DesktopSessionTest, ALateInhibitorNoLongerWantedIsGivenBackAtOnce) {
    desktop.startPowerManager(R"({"answer_after": 1500})");
    DesktopSession session;
    session.inhibit(true, "agent running");
    EXPECT_TRUE(eventually([&] { return desktop.calls("power_management", "Inhibit") == 1; }));
    session.inhibit(false, "");
    EXPECT_TRUE(eventually([&] { return desktop.calls("power_management", "UnInhibit") == 1; }));
    EXPECT_EQ(desktop.powerInhibitors(), std::vector<MockDesktopInhibitor>{});
    EXPECT_EQ(session.state(), (DesktopHoldState{.sessionManager = {}, .powerManager = {true, false, false}}));
}

TEST_F(DesktopSessionTest, APowerManagerStillPublishingItsObjectIsNotReportedAsRefusingAndHeldSoonAfter) {
    FakeLocks locks;
    auto session = std::make_shared<DesktopSession>();
    IdleSleepAssertion assertion(locks.take(), session);
    assertion.set(true, "agent running");
    assertion.settle(settleLimit);
    desktop.startPowerManager(R"({"object_after": 1500})");
    // Asked as its name comes, and again until the object is there.
    bool refused = false;
    EXPECT_TRUE(eventually([&] {
        const auto state = session->state();
        refused = refused || state.powerManager.refused || assertion.hold().problem.has_value();
        return state.powerManager.held;
    }));
    EXPECT_FALSE(refused);
    EXPECT_GE(desktop.calls("power_management", "Inhibit"), 2u);
    const double after = desktop.powerHeldAfterObject();
    EXPECT_GE(after, 0);
    EXPECT_LE(after, 1.0);
}

TEST(DesktopSession, IdleTimeFromGnomesMonitorElseKdesScreenSaver) {
    struct Case {
        const char* name;
        std::optional<std::string> monitor;
        std::optional<std::string> screenSaver;
        std::optional<double> seconds;
    };
    const std::vector<Case> cases{
        {"GNOME, in milliseconds", R"({"milliseconds": 42500})", std::nullopt, 42.5},
        {"KDE, also in milliseconds", std::nullopt, R"({"milliseconds": 9000})", 9},
        {"GNOME's monitor first", R"({"milliseconds": 1000})", R"({"milliseconds": 9000})", 1},
        {"KDE on Wayland does not tell", std::nullopt, R"({"unsupported": true})", std::nullopt},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus(PrivateBus::Kind::session);
        MockDesktop desktop(bus);
        if (c.monitor) desktop.startIdleMonitor(*c.monitor);
        if (c.screenSaver) desktop.startScreenSaver(*c.screenSaver);
        DesktopIdleTime idle;
        EXPECT_EQ(idle.seconds(settleLimit), c.seconds);
    }
}

TEST(DesktopSession, AMonitorAnswering150msLateServesEachReadingFiveSecondsLater) {
    PrivateBus bus(PrivateBus::Kind::session);
    MockDesktop desktop(bus);
    desktop.startIdleMonitor(R"({"milliseconds": 42500, "answer_after": 150})");
    DesktopIdleTime idle;
    std::vector<std::optional<double>> readings;
    const auto start = steady_clock::now();
    for (int tick = 0; tick < 4; ++tick) {
        // The service's tick: a reading every 5 seconds, 50 ms at most each.
        std::this_thread::sleep_until(start + std::chrono::seconds(5 * tick));
        readings.push_back(idle.seconds(milliseconds(50)));
    }
    // The first reading or two may find nothing yet; from then on every
    // reading has the answer the one before it waited for.
    EXPECT_EQ(readings.at(2), 42.5);
    EXPECT_EQ(readings.at(3), 42.5);
}

TEST_F(DesktopSessionTest, AMonitorThatFallsSilentLendsItsLastAnswerOnceThenNoneAndCostsNoInhibitor) {
    desktop.startSessionManager();
    const auto number = desktop.startIdleMonitor(R"({"milliseconds": 1500})");
    const pid_t monitor = bus.pids().at(number + 1);
    DesktopSession session;
    session.inhibit(true, "agent running");
    ASSERT_TRUE(session.settle(settleLimit));
    DesktopIdleTime idle;
    ASSERT_EQ(idle.seconds(settleLimit), 1.5);
    ::kill(monitor, SIGSTOP);
    const auto start = steady_clock::now();
    EXPECT_EQ(idle.seconds(milliseconds(50)), 1.5) << "the answer before stands in";
    EXPECT_EQ(idle.seconds(milliseconds(50)), std::nullopt) << "but not twice";
    EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
    session.inhibit(true, "agent running");
    EXPECT_TRUE(session.state().sessionManager.held);
    ::kill(monitor, SIGCONT);
    EXPECT_TRUE(eventually([&] { return idle.seconds(milliseconds(50)) == 1.5; }));
    EXPECT_EQ(desktop.calls("gnome_session_manager", "Inhibit"), 1u);
    EXPECT_EQ(desktop.sessionInhibitors().size(), 1u);
}

} // namespace
