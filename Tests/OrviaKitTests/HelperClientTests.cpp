#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "OrviaCoreTests/CoreTestSupport.hpp"
#include "OrviaKit/ClientError.hpp"
#include "OrviaKit/HelperClient.hpp"
#include "OrviaKit/HelperResponse.hpp"
#include "OrviaKit/SocketError.hpp"
#include "OrviaKitTests/FakePeer.hpp"
#include "OrviaKitTests/ScopedEnvironment.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

const HelperStatus kDeferringStatus{
    .version = "0.5.0",
    .plan = HelperPlan{.disableLidSleep = true, .deferOSUpdates = true},
    .watchdogSeconds = 30,
    .lastHeartbeat = date("2026-03-01T12:00:05Z"),
};

} // namespace

TEST(HelperClient, TalksToTheFixedSocketByDefault) {
    EXPECT_EQ(HelperClient().socketPath, "/run/orvia-helper.sock");
}

TEST(HelperClient, OkReplyGivesTheStatus) {
    FakePeer peer(OrviaJSON::encode(HelperResponse(HelperResponse::Ok{kDeferringStatus}), false));
    HelperClient client(peer.path());
    EXPECT_EQ(client.send(HelperRequest::Apply{HelperPlan{.disableLidSleep = true, .deferOSUpdates = true}}, 3),
              kDeferringStatus);
    EXPECT_EQ(client.send(HelperRequest::RestoreDefaults{}, 3), kDeferringStatus);
    EXPECT_EQ(peer.lines(), (std::vector<std::string>{R"({"apply":{"_0":{"deferOSUpdates":true,"disableLidSleep":true}}})",
                                                      R"({"restoreDefaults":{}})"}));
}

TEST(HelperClient, ErrorReplyThrowsTheHelpersMessage) {
    for (const char* message : {"forbidden", "bad request", ""}) {
        SCOPED_TRACE(message);
        FakePeer peer(OrviaJSON::encode(HelperResponse(HelperResponse::Error{message}), false));
        try {
            HelperClient(peer.path()).send(HelperRequest::SleepNow{}, 3);
            ADD_FAILURE() << "expected a failure";
        } catch (const ClientError& error) {
            EXPECT_EQ(error, ClientError::remote(message));
            EXPECT_STREQ(error.what(), message);
        }
    }
}

TEST(HelperClient, FailuresOfTheExchange) {
    for (const char* reply : {"", R"({"ok":{}})", R"({"ok":{"_0":{"version":"0.5.0"}}})", R"({"status":{}})"}) {
        SCOPED_TRACE(reply);
        FakePeer peer(reply);
        EXPECT_THROW(HelperClient(peer.path()).send(HelperRequest::Heartbeat{}, 3), JSONError);
    }

    FakePeer silent(FakePeer::silent());
    try {
        HelperClient(silent.path()).send(HelperRequest::Heartbeat{}, 0.3);
        ADD_FAILURE() << "expected a failure";
    } catch (const SocketError& error) {
        EXPECT_EQ(error, SocketError::closed());
    }

    TemporaryDirectory directory;
    EXPECT_THROW(HelperClient((directory.path() / "none.sock").string()).send(HelperRequest::Heartbeat{}, 3),
                 SocketError);
}

TEST(HelperClient, IsInstalledFollowsTheUnitFileUnlessSwitchedOff) {
    TemporaryDirectory directory;
    auto unitFile = directory.path() / "orvia-helper.service";
    auto absent = directory.path() / "absent.service";
    std::ofstream(unitFile) << "[Unit]\n";

    struct Case {
        const char* value; // of ORVIA_NO_HELPER; null: unset
        bool installed;    // with the unit file present
    };
    const Case cases[] = {
        {nullptr, true}, {"", true}, {"0", true}, {"true", true}, {" 1", true}, {"11", true}, {"1", false},
    };
    HelperClient client(directory.path() / "helper.sock");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnvironment environment("ORVIA_NO_HELPER", c.value);
        EXPECT_EQ(client.isInstalled(unitFile), c.installed);
        EXPECT_FALSE(client.isInstalled(absent));
    }
}
