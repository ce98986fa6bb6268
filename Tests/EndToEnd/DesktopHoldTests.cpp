#include <gtest/gtest.h>

#include <signal.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "EndToEnd/ServiceOnMockBuses.hpp"
#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaKit/DaemonRequest.hpp"
#include "OrviaKit/DaemonResponse.hpp"
#include "OrviaRemoteTests/FakeTelegram.hpp"
#include "TestSupport/MockDesktop.hpp"
#include "TestSupport/MockLogind.hpp"

namespace orvia::testing {
namespace {

/// Watches for `span` (a few ticks) that `holds` stays true.
bool throughout(std::chrono::seconds span, const std::function<bool()>& holds) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        if (!holds()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

/// The real service with logind and a desktop session, each on a private bus
/// of its own; the desktop's stand-ins are started by each test.
class DesktopHold : public ::testing::Test, protected ServiceOnMockBuses {
protected:
    void start() {
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_EQ(service->request(hookLine("a", "promptSubmitted")), R"({"ok":{}})");
    }
};

const std::string silentPowerManager =
    "Orvia can't keep this computer awake: the desktop's power manager does not answer";

TEST_F(DesktopHold, APowerManagerAnsweringAfterFourSecondsIsSaidNotToAnswerThenHoldsTheOneInhibitorAskedFor) {
    desktop.startSessionManager();
    desktop.startPowerManager(R"({"answer_after": 4000})");
    start();
    EXPECT_TRUE(eventually([&] { return status(*service).cannotKeepAwake() == silentPowerManager; }));
    EXPECT_EQ(desktop.sessionInhibitors().size(), 1u) << "the slow one costs the other nothing";
    auto said = runTool({"status"}, home.environment());
    EXPECT_NE(said.out.find(silentPowerManager), std::string::npos) << said.out << said.err;

    EXPECT_TRUE(eventually([&] { return desktop.powerInhibitors().size() == 1; }));
    EXPECT_TRUE(eventually([&] { return !status(*service).cannotKeepAwake(); }));
    EXPECT_EQ(status(*service).awakeHold, (AwakeHold{{"logind's idle lock", "logind's sleep lock", "the GNOME session",
                                                      "the desktop's power manager"}}));
    // Before, each tick dropped the connection and asked anew from another.
    EXPECT_TRUE(throughout(std::chrono::seconds(12), [&] {
        return desktop.powerInhibitors().size() == 1 && desktop.sessionInhibitors().size() == 1;
    }));
    EXPECT_EQ(desktop.calls("power_management", "Inhibit"), 1u);
    EXPECT_EQ(desktop.calls("gnome_session_manager", "Inhibit"), 1u);
}

TEST_F(DesktopHold, APowerManagerPublishingItsObjectAfterItsNameIsHeldWithinASecondAndNeverCalledRefusing) {
    start();
    EXPECT_TRUE(eventually([&] { return !status(*service).awakeHold.value_or(AwakeHold{}).holders.empty(); }));
    desktop.startPowerManager(R"({"object_after": 1500})");
    bool saidSomething = false;
    EXPECT_TRUE(eventually([&] {
        saidSomething = saidSomething || status(*service).cannotKeepAwake().has_value();
        return desktop.powerInhibitors().size() == 1;
    }));
    EXPECT_FALSE(saidSomething);
    const double after = desktop.powerHeldAfterObject();
    EXPECT_GE(after, 0);
    EXPECT_LE(after, 1.0);
    EXPECT_FALSE(service->logged("can't keep the computer awake: the desktop's power manager refused to hold off sleep",
                                 std::chrono::milliseconds(0)));
}

TEST_F(DesktopHold, AnIdleMonitorStoppedForEightSecondsCostsNoInhibitor) {
    desktop.startSessionManager();
    desktop.startPowerManager();
    const auto number = desktop.startIdleMonitor(R"({"milliseconds": 1500})");
    const pid_t monitor = session.pids().at(number + 1);
    start();
    EXPECT_TRUE(eventually([&] {
        return desktop.sessionInhibitors().size() == 1 && desktop.powerInhibitors().size() == 1;
    }));
    ::kill(monitor, SIGSTOP);
    EXPECT_TRUE(throughout(std::chrono::seconds(8), [&] {
        return desktop.sessionInhibitors().size() == 1 && desktop.powerInhibitors().size() == 1 &&
               !status(*service).cannotKeepAwake();
    }));
    ::kill(monitor, SIGCONT);
    EXPECT_TRUE(throughout(std::chrono::seconds(6), [&] {
        return desktop.sessionInhibitors().size() == 1 && desktop.powerInhibitors().size() == 1;
    }));
    EXPECT_EQ(desktop.calls("gnome_session_manager", "Inhibit"), 1u);
    EXPECT_EQ(desktop.calls("power_management", "Inhibit"), 1u);
}

// logind refuses every lock, and the desktop has yet to answer when a
// stay-awake is answered: the answer says what the desktop's answer turns
// out to be, never "Not held awake" for want of one.
TEST(DesktopAnswer, AStayAwakeIsAnsweredWithWhatHoldsOnceTheDesktopHasAnswered) {
    struct Case {
        const char* name;
        int answerAfter;
        std::string said;
    };
    const Case cases[] = {
        {"the power manager grants within a second", 1000, "Keeping the computer awake until"},
        {"the power manager answers too late", 4000,
         "Not held awake: logind gave no idle or sleep lock; the desktop's power manager does not answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceOnMockBuses buses;
        buses.logind.refuseLocks("Access denied");
        buses.desktop.startPowerManager(R"({"answer_after": )" + std::to_string(c.answerAfter) + "}");
        ASSERT_NO_FATAL_FAILURE(buses.launch());
        const auto line = buses.service->request(
            OrviaJSON::encode(toJSON(DaemonRequest(DaemonRequest::RemoteCommand{"/stayawake 30"})), false));
        const auto response = OrviaJSON::decode<DaemonResponse>(line);
        const auto* reply = std::get_if<DaemonResponse::Text>(&response);
        ASSERT_TRUE(reply) << line;
        EXPECT_NE(reply->text.find(c.said), std::string::npos) << reply->text;
    }
}

// A session bus another user runs (one listening where the user's would
// be) hears nothing of the service and is never believed: its power manager
// would grant every inhibitor, and the status would say the computer is
// held awake with no warning.
TEST(StrangersSessionBus, IsNeverAskedToHoldTheComputerAwakeNorBelieved) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: runs the session bus as another uid";
    PrivateBus session(PrivateBus::Kind::session, 65534); // nobody: dbus-daemon needs an account
    MockDesktop desktop{session};
    desktop.startSessionManager();
    desktop.startPowerManager();
    ServiceHome home;
    ServiceUnderTest service(home, {{"DBUS_SESSION_BUS_ADDRESS", session.address()}});
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.request(hookLine("a", "promptSubmitted")), R"({"ok":{}})");
    // Over two ticks, nothing reaches the stranger's bus.
    EXPECT_TRUE(throughout(std::chrono::seconds(11), [&] {
        return desktop.calls("power_management", "Inhibit") == 0 && desktop.calls("gnome_session_manager", "Inhibit") == 0;
    }));
    EXPECT_EQ(status(service).awakeHold.value_or(AwakeHold{}).holders, std::vector<std::string>{});
    auto said = runTool({"status"}, home.environment());
    EXPECT_NE(said.out.find("\nOrvia can't keep this computer awake: "), std::string::npos) << said.out;
}

TEST(DesktopIdle, AMonitorAnsweringEveryCall150msLateSendsPhoneAlertsExactlyWhenItSaysTheUserIsAway) {
    struct Case {
        const char* name;
        int64_t idleMilliseconds;
        bool away;
    };
    for (const auto& c : {Case{"idle for an hour", 3'600'000, true}, Case{"idle for a second", 1'000, false}}) {
        SCOPED_TRACE(c.name);
        FakeTelegram telegram;
        MockLogind logind;
        // logind says the user is at the computer; only the desktop knows better.
        logind.setSessionHints(logind.addSession("c1", ::getuid(), "wayland"), false, 0, false);
        PrivateBus session{PrivateBus::Kind::session};
        MockDesktop desktop{session};
        desktop.startIdleMonitor(R"({"milliseconds": )" + std::to_string(c.idleMilliseconds) +
                                 R"(, "answer_after": 150})");
        ServiceHome home;
        // Alerts go to the phone when the user is away, as by default.
        std::ofstream(home.config()) << R"({"remote":{"telegram":{"enabled":true,"botToken":")" +
                                             std::string(FakeTelegram::token) + R"(","chatID":42}}})";
        // Owner-only, as the service writes it: the token is a secret.
        std::filesystem::permissions(home.config(), std::filesystem::perms(0600));
        ServiceUnderTest service(home, {{"DBUS_SYSTEM_BUS_ADDRESS", logind.bus().address()},
                                        {"DBUS_SESSION_BUS_ADDRESS", session.address()},
                                        {"ORVIA_TEST_TELEGRAM_API", telegram.base()}});
        ASSERT_TRUE(service.ready());
        const double idle = static_cast<double>(c.idleMilliseconds) / 1000;
        ASSERT_TRUE(eventually([&] { return status(service).system.userIdleSeconds == idle; }));
        // Every tick, 5 s apart, has the answer the tick before waited for.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(11);
        while (std::chrono::steady_clock::now() < end) {
            ASSERT_EQ(status(service).system.userIdleSeconds, idle);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }

        ASSERT_EQ(service.request(hookLine("a", "permissionRequested")), R"({"ok":{}})");
        ASSERT_EQ(service.request(R"({"testNotification":{}})"), R"({"text":{"_0":"Sent to: local, telegram"}})");
        auto phoneGot = [&](const std::string& words) {
            for (const auto& call : telegram.calls("sendMessage"))
                if (call.body["text"].get<std::string>().find(words) != std::string::npos) return true;
            return false;
        };
        ASSERT_TRUE(eventually([&] { return phoneGot("Test from Orvia"); }));
        if (c.away) EXPECT_TRUE(eventually([&] { return phoneGot("Claude needs you"); }));
        else EXPECT_FALSE(phoneGot("Claude needs you"));
    }
}

} // namespace
} // namespace orvia::testing
