#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "OrviaCoreTests/CoreTestSupport.hpp"
#include "OrviaKit/ClientError.hpp"
#include "OrviaKit/DaemonClient.hpp"
#include "OrviaKit/SocketError.hpp"
#include "OrviaKitTests/FakePeer.hpp"

using namespace orvia;
using namespace orvia::testing;
using Clock = std::chrono::steady_clock;

namespace {

DaemonStatus idleStatus() {
    return DaemonStatus{
        .version = "0.5.0",
        .headline = "Idle",
        .enabled = true,
        .runs = {},
        .system = SystemSnapshot{},
        .plan = PowerPlan::released(),
        .stayAwakeUntil = std::nullopt,
        .helperInstalled = true,
        .remoteChannels = {"ntfy"},
        .pendingApprovals = {},
    };
}

std::string statusReply() {
    return OrviaJSON::encode(DaemonResponse(DaemonResponse::Status{idleStatus()}), false);
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

TEST(ClientError, DescriptionTexts) {
    EXPECT_STREQ(ClientError::unexpectedReply().what(), "unexpected reply");
    EXPECT_EQ(ClientError::unexpectedReply().description(), "unexpected reply");
    EXPECT_STREQ(ClientError::remote("lid sleep refused: battery low").what(), "lid sleep refused: battery low");
    EXPECT_EQ(ClientError::remote("x").reason(), ClientError::Reason(ClientError::Remote{"x"}));
}

TEST(DaemonClient, SendsOneCompactLineAndReadsTheReply) {
    FakePeer peer(R"({"text":{"_0":"Paused 1 run"}})");
    DaemonClient client(peer.path());
    auto reply = client.send(DaemonRequest::RemoteCommand{"/pause 1"}, 5);
    EXPECT_EQ(reply, DaemonResponse(DaemonResponse::Text{"Paused 1 run"}));
    EXPECT_EQ(peer.lines(), std::vector<std::string>{R"({"remoteCommand":{"_0":"/pause 1"}})"});
}

TEST(DaemonClient, ErrorRepliesAreValues) {
    FakePeer peer(R"({"error":{"_0":"bad request"}})");
    EXPECT_EQ(DaemonClient(peer.path()).send(DaemonRequest::GetConfig{}, 5),
              DaemonResponse(DaemonResponse::Error{"bad request"}));
}

TEST(DaemonClient, UndecodableRepliesFail) {
    const char* replies[] = {"", "not json", R"({"future":{}})", R"({"status":{"_0":{"version":"0.5.0"}})"};
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        FakePeer peer(reply);
        EXPECT_THROW(DaemonClient(peer.path()).send(DaemonRequest::Status{}, 5), JSONError);
    }
}

TEST(DaemonClient, ACutShortReplyDoesNotPutTheTokenIntoTheError) {
    FakePeer peer(R"({"config":{"_0":{"remote":{"telegram":{"botToken":"123:topsecret)");
    try {
        DaemonClient(peer.path()).send(DaemonRequest::GetConfig{}, 5);
        ADD_FAILURE() << "expected a failure";
    } catch (const JSONError& error) {
        EXPECT_EQ(std::string(error.what()).find("topsecret"), std::string::npos) << error.what();
    }
}

TEST(DaemonClient, TransportFailuresPassThrough) {
    TemporaryDirectory directory;
    DaemonClient nobody((directory.path() / "none.sock").string());
    try {
        nobody.send(DaemonRequest::Ping{}, 5);
        ADD_FAILURE() << "expected a failure";
    } catch (const SocketError& error) {
        EXPECT_EQ(error, SocketError::system("connect", ENOENT));
    }
    EXPECT_THROW(nobody.status(), SocketError);

    FakePeer silent(FakePeer::silent());
    auto start = Clock::now();
    try {
        DaemonClient(silent.path()).send(DaemonRequest::Ping{}, 0.3);
        ADD_FAILURE() << "expected a failure";
    } catch (const SocketError& error) {
        EXPECT_EQ(error, SocketError::closed());
        EXPECT_STREQ(error.what(), "connection closed before a reply");
    }
    EXPECT_GE(secondsSince(start), 0.25);
    EXPECT_LT(secondsSince(start), 3.0);
}

TEST(DaemonClient, TrySendGivesTransportFailuresAsValues) {
    TemporaryDirectory directory;
    FakePeer silent(FakePeer::silent());
    FakePeer answering(R"({"ok":{}})");
    const std::string tooLong = "/tmp/" + std::string(100, 'x') + ".sock";
    struct Case {
        const char* name;
        std::string path;
        std::optional<SocketError::Reason> failure; // absent: the reply arrives
    };
    const Case cases[] = {
        {"no socket", (directory.path() / "none.sock").string(), SocketError::System{"connect", ENOENT}},
        {"no folder", (directory.path() / "gone/none.sock").string(), SocketError::System{"connect", ENOENT}},
        {"path too long", tooLong, SocketError::PathTooLong{tooLong}},
        {"silent service", silent.path(), SocketError::Closed{}},
        {"answering service", answering.path(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = DaemonClient(c.path).trySend(DaemonRequest::Ping{}, 0.3);
        ASSERT_EQ(reply.hasValue(), !c.failure);
        if (c.failure) EXPECT_EQ(reply.error(), *c.failure);
        else EXPECT_TRUE(std::holds_alternative<DaemonResponse::Ok>(*reply));
    }
}

// The service found through the state folder's link when the client's own
// runtime folder leads nowhere; a request that reached a service is never
// sent a second time.
TEST(DaemonClient, TheFallbackPathIsTriedOnlyWhenNothingWasSent) {
    TemporaryDirectory directory;
    FakePeer service(R"({"ok":{}})");
    FakePeer silent(FakePeer::silent());
    const std::string none = (directory.path() / "none.sock").string();
    struct Case {
        const char* name;
        std::string path;
        std::string fallback;
        bool answered;
        std::size_t fallbackLines;
    };
    const Case cases[] = {
        {"no socket at the own path", none, service.path(), true, 1},
        {"no fallback", none, "", false, 0},
        {"the service at the own path", service.path(), none, true, 1},
        {"a silent service is not asked twice", silent.path(), service.path(), false, 0},
    };
    std::size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = DaemonClient(c.path, c.fallback).trySend(DaemonRequest::Ping{}, 0.3);
        EXPECT_EQ(reply.hasValue(), c.answered);
        EXPECT_EQ(service.lines().size() - before, c.fallbackLines);
        before = service.lines().size();
    }
}

TEST(DaemonClient, StatusGivesTheRecord) {
    FakePeer peer(statusReply());
    EXPECT_EQ(DaemonClient(peer.path()).status(), idleStatus());
    EXPECT_EQ(peer.lines(), std::vector<std::string>{R"({"status":{}})"});
}

TEST(DaemonClient, StatusRefusesAnyOtherReplyAndPassesAnErrorOn) {
    struct Case {
        const char* reply;
        ClientError expected;
    };
    const Case cases[] = {
        {R"({"ok":{}})", ClientError::unexpectedReply()},
        {R"({"error":{"_0":"forbidden"}})", ClientError::remote("forbidden")},
        {R"({"error":{"_0":"the background service is busy; try again in a moment"}})",
         ClientError::remote("the background service is busy; try again in a moment")},
        {R"({"text":{"_0":"status"}})", ClientError::unexpectedReply()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        FakePeer peer(c.reply);
        try {
            DaemonClient(peer.path()).status();
            ADD_FAILURE() << "expected a failure";
        } catch (const ClientError& error) {
            EXPECT_EQ(error, c.expected);
            EXPECT_EQ(error.description(), c.expected.description());
        }
    }
}

TEST(DaemonClient, IsRunningOnlyWhenAPingIsAnsweredOk) {
    struct Case {
        const char* reply;
        bool running;
    };
    const Case cases[] = {
        {R"({"ok":{}})", true},
        {R"({"error":{"_0":"forbidden"}})", false},
        {R"({"text":{"_0":"hello"}})", false},
        {"garbage", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        FakePeer peer(c.reply);
        EXPECT_EQ(DaemonClient(peer.path()).isRunning(), c.running);
        EXPECT_EQ(peer.lines(), std::vector<std::string>{R"({"ping":{}})"});
    }
}

TEST(DaemonClient, IsRunningGivesUpQuickly) {
    TemporaryDirectory directory;
    auto start = Clock::now();
    EXPECT_FALSE(DaemonClient((directory.path() / "none.sock").string()).isRunning());
    EXPECT_LT(secondsSince(start), 0.5);

    FakePeer silent(FakePeer::silent());
    start = Clock::now();
    EXPECT_FALSE(DaemonClient(silent.path()).isRunning());
    EXPECT_GE(secondsSince(start), 0.9);
    EXPECT_LT(secondsSince(start), 3.0);
}
