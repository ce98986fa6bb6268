/*
 * Calls LocalNotifier::show against a MockNotificationServer and checks what reaches the server.
 * That covers the app name, summary and body, urgency and sound hints per alert level, and
 * escaping of the body only when the server reads markup. It also covers repair of invalid UTF-8
 * and how long show takes when no server exists or when one stops answering.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "OrviaBus/LocalNotifier.hpp"
#include "OrviaKitTests/ScopedEnvironment.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/MockNotificationServer.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Every alert built here shares the id "a1"; only title, body and level vary.
Alert alert(std::string title, std::string body, Alert::Level level = Alert::Level::info) {
    return Alert{.id = "a1", .title = std::move(title), .body = std::move(body), .level = level};
}

} // namespace

TEST(LocalNotifier, ShowsTheAlertFromOrviaWithUrgencyAndSoundByLevel) {
    struct Case {
        Alert::Level level;
        const char* urgency;
        const char* sound;
    };
    // Urgency is the notification spec's byte, 1 for normal and 2 for critical, so info and
    // warning differ only in their sound.
    const std::vector<Case> cases{
        {Alert::Level::info, "1", "complete"},
        {Alert::Level::warning, "1", "dialog-warning"},
        {Alert::Level::critical, "2", "dialog-error"},
    };
    MockNotificationServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        // One server serves all levels, and clearing it keeps each case's check to exactly one
        // notification.
        server.clear();
        LocalNotifier::show(alert("Claude Code finished", "Turn took 4m in orvia", c.level));
        auto received = server.notifications();
        ASSERT_EQ(received.size(), 1u);
        const auto& shown = received.front();
        EXPECT_EQ(shown.appName, "Orvia");
        // 0 asks for a new notification rather than replacing one, and -1 leaves the timeout to
        // the server.
        EXPECT_EQ(shown.replacesId, 0u);
        EXPECT_EQ(shown.summary, "Claude Code finished");
        EXPECT_EQ(shown.body, "Turn took 4m in orvia");
        EXPECT_TRUE(shown.actions.empty());
        EXPECT_EQ(shown.hints, (std::map<std::string, std::string>{{"sound-name", c.sound}, {"urgency", c.urgency}}));
        EXPECT_EQ(shown.expireTimeout, -1);
    }
}

TEST(LocalNotifier, OutsideTextIsShownAsItStands) {
    const std::string title = R"(Run "a\b" <b>waiting</b> & $(rm -rf ~))";
    const std::string body = R"(said: "quote" \ back <i>tag</i> & `cmd`)";
    struct Case {
        const char* name;
        std::optional<std::string> capabilities;
        std::string body;
    };
    // For a server that reads markup, only <, > and & are escaped, while quotes, backslash and
    // backticks pass through. A server whose capabilities lack body markup gets the body
    // unchanged.
    const std::vector<Case> cases{
        {"server reads markup", std::nullopt, R"(said: "quote" \ back &lt;i&gt;tag&lt;/i&gt; &amp; `cmd`)"},
        {"server shows plain text", "body actions", body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Capabilities are fixed when the server is built, so each case gets its own server.
        MockNotificationServer server(c.capabilities);
        LocalNotifier::show(alert(title, body));
        auto received = server.notifications();
        ASSERT_EQ(received.size(), 1u);
        // The summary is never markup.
        EXPECT_EQ(received.front().summary, title);
        EXPECT_EQ(received.front().body, c.body);
    }
}

TEST(LocalNotifier, InvalidUTF8IsRepairedRatherThanTheNotificationLost) {
    MockNotificationServer server("body");
    LocalNotifier::show(alert("caf\xC3", "bad \xFF byte"));
    auto received = server.notifications();
    ASSERT_EQ(received.size(), 1u);
    // Only the valid text around the bad bytes is checked, not what replaced those bytes.
    EXPECT_EQ(received.front().summary.rfind("caf", 0), 0u);
    EXPECT_EQ(received.front().body.rfind("bad ", 0), 0u);
    EXPECT_NE(received.front().body.find(" byte"), std::string::npos);
}

TEST(LocalNotifier, NothingToShowItOnReturnsAtOnce) {
    TemporaryDirectory folder;
    PrivateBus withoutServer(PrivateBus::Kind::session);
    const std::string missing = "unix:path=" + (folder.path() / "no-bus").string();
    // The two cases are a bus with no notification server and an address with no socket behind it.
    for (const std::string& address : {withoutServer.address(), missing}) {
        SCOPED_TRACE(address);
        ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", address.c_str());
        const auto start = steady_clock::now();
        LocalNotifier::show(alert("title", "body"));
        EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
    }
}

TEST(LocalNotifier, ServerThatNeverAnswersIsGivenUpWithinTheLimit) {
    MockNotificationServer server;
    // Stopping the mock's process leaves the bus accepting the call with nobody to answer it.
    const pid_t mock = server.bus().pids().at(1);
    ::kill(mock, SIGSTOP);
    const auto start = steady_clock::now();
    LocalNotifier::show(alert("title", "body"));
    const auto elapsed = steady_clock::now() - start;
    ::kill(mock, SIGCONT);
    // This allows 500 ms of slack over the notifier's own limit.
    EXPECT_LE(elapsed, LocalNotifier::limit + milliseconds(500));
}
