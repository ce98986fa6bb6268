#include <gtest/gtest.h>

#include <chrono>

#include "OrviaCoreTests/CoreTestSupport.hpp"
#include "OrviaKit/HelperRequest.hpp"
#include "OrviaKit/HelperResponse.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

void expectKeyCountError(const char* text, auto decode) {
    SCOPED_TRACE(text);
    try {
        decode(text);
        ADD_FAILURE() << "expected a failure";
    } catch (const JSONError& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
}

const HelperStatus kStatus{
    .version = "0.5.0",
    .plan = HelperPlan{.disableLidSleep = true, .deferOSUpdates = false},
    .watchdogSeconds = 30,
    .lastHeartbeat = date("2026-03-01T12:00:05Z"),
};

} // namespace

TEST(HelperRequest, WireForm) {
    struct Case {
        HelperRequest request;
        const char* text;
    };
    const Case cases[] = {
        {HelperRequest::Heartbeat{}, R"({"heartbeat":{}})"},
        {HelperRequest::Apply{HelperPlan{.disableLidSleep = true, .deferOSUpdates = false}},
         R"({"apply":{"_0":{"deferOSUpdates":false,"disableLidSleep":true}}})"},
        {HelperRequest::Apply{HelperPlan::released()},
         R"({"apply":{"_0":{"deferOSUpdates":false,"disableLidSleep":false}}})"},
        {HelperRequest::SleepNow{}, R"({"sleepNow":{}})"},
        {HelperRequest::RestoreDefaults{}, R"({"restoreDefaults":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OrviaJSON::encode(c.request, false), c.text);
        EXPECT_EQ(OrviaJSON::decode<HelperRequest>(c.text), c.request);
    }
}

TEST(HelperRequest, ReadsExtraMembersAndIgnoresThem) {
    struct Case {
        const char* text;
        HelperRequest expected;
    };
    const Case cases[] = {
        {R"({"heartbeat":{},"extra":5})", HelperRequest::Heartbeat{}},
        {R"({"sleepNow":{"x":1}})", HelperRequest::SleepNow{}},
        {R"({"apply":{"_0":{"disableLidSleep":false,"deferOSUpdates":true,"more":1},"x":2}})",
         HelperRequest::Apply{HelperPlan{.disableLidSleep = false, .deferOSUpdates = true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OrviaJSON::decode<HelperRequest>(c.text), c.expected);
    }
}

TEST(HelperRequest, ReadingFailures) {
    auto decode = [](const char* text) { return OrviaJSON::decode<HelperRequest>(text); };
    for (const char* text : {"{}", R"({"heartbeat":{},"sleepNow":{}})", R"({"Heartbeat":{}})", R"({"extra":1})"})
        expectKeyCountError(text, decode);

    // The plan is strict: both flags, as booleans.
    const char* others[] = {
        R"({"apply":{}})",
        R"({"apply":{"_0":null}})",
        R"({"apply":{"_0":{"disableLidSleep":true}}})",
        R"({"apply":{"_0":{"disableLidSleep":true,"deferOSUpdates":null}}})",
        R"({"apply":{"_0":{"disableLidSleep":1,"deferOSUpdates":false}}})",
        R"({"apply":{"_0":{"disableLidSleep":"true","deferOSUpdates":false}}})",
        R"({"restoreDefaults":null})",
        R"({"heartbeat":true})",
        R"({"sleepNow":[]})",
        R"([{"heartbeat":{}}])",
        "",
    };
    for (const char* text : others) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decode(text), JSONError);
    }
}

TEST(HelperResponse, WireForm) {
    HelperStatus noHeartbeat = kStatus;
    noHeartbeat.lastHeartbeat.reset();
    struct Case {
        HelperResponse response;
        const char* text;
    };
    const Case cases[] = {
        {HelperResponse::Ok{kStatus},
         R"({"ok":{"_0":{"lastHeartbeat":"2026-03-01T12:00:05Z","plan":{"deferOSUpdates":false,"disableLidSleep":true},"version":"0.5.0","watchdogSeconds":30.0}}})"},
        {HelperResponse::Ok{noHeartbeat},
         R"({"ok":{"_0":{"plan":{"deferOSUpdates":false,"disableLidSleep":true},"version":"0.5.0","watchdogSeconds":30.0}}})"},
        {HelperResponse::Error{"forbidden"}, R"({"error":{"_0":"forbidden"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OrviaJSON::encode(c.response, false), c.text);
        EXPECT_EQ(OrviaJSON::decode<HelperResponse>(c.text), c.response);
    }
}

TEST(HelperResponse, ReadsTheStatusLeniently) {
    struct Case {
        const char* status;
        double watchdog;
        std::optional<Date> heartbeat;
    };
    const Case cases[] = {
        {R"({"version":"0.5.0","plan":{"disableLidSleep":false,"deferOSUpdates":false},"watchdogSeconds":30,"lastHeartbeat":null})",
         30.0, std::nullopt},
        {R"({"version":"0.5.0","plan":{"disableLidSleep":false,"deferOSUpdates":false},"watchdogSeconds":30.5,"new":[]})",
         30.5, std::nullopt},
        {R"({"version":"0.5.0","plan":{"disableLidSleep":false,"deferOSUpdates":false},"watchdogSeconds":30,"lastHeartbeat":"2026-03-01T12:00:05Z"})",
         30.0, date("2026-03-01T12:00:05Z")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto response = OrviaJSON::decode<HelperResponse>(std::string(R"({"ok":{"_0":)") + c.status + "}}");
        const auto* ok = std::get_if<HelperResponse::Ok>(&response);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->status.watchdogSeconds, c.watchdog);
        EXPECT_EQ(ok->status.lastHeartbeat, c.heartbeat);
        EXPECT_EQ(ok->status.plan, HelperPlan::released());
    }
}

TEST(HelperResponse, ReadingFailures) {
    auto decode = [](const char* text) { return OrviaJSON::decode<HelperResponse>(text); };
    for (const char* text : {"{}", R"({"ok":{"_0":{}},"error":{"_0":"x"}})"}) expectKeyCountError(text, decode);

    Json status = toJSON(kStatus);
    expectEveryKeyRequired<HelperStatus>(status, {"version", "plan", "watchdogSeconds"});

    const char* others[] = {
        R"({"error":{}})",
        R"({"error":{"_0":null}})",
        R"({"error":{"_0":7}})",
        R"({"ok":{}})",
        R"({"ok":null})",
        R"({"ok":{"_0":{"version":"0.5.0","plan":{"disableLidSleep":false,"deferOSUpdates":false},"watchdogSeconds":"30"}}})",
        R"({"ok":{"_0":{"version":"0.5.0","plan":{"disableLidSleep":false},"watchdogSeconds":30}}})",
        R"({"ok":{"_0":{"version":"0.5.0","plan":{"disableLidSleep":false,"deferOSUpdates":false},"watchdogSeconds":30,"lastHeartbeat":"2026-03-01T12:00:05.5Z"}}})",
    };
    for (const char* text : others) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decode(text), JSONError);
    }
}

TEST(HelperStatus, HeartbeatLosesItsFractionOnTheWire) {
    HelperStatus sent = kStatus;
    sent.lastHeartbeat = date("2026-03-01T12:00:05Z") + std::chrono::milliseconds(900);
    HelperStatus received = roundTrip(sent);
    EXPECT_NE(received, sent);
    EXPECT_EQ(received, kStatus);
}
