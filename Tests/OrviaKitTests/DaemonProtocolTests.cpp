#include <gtest/gtest.h>

#include <type_traits>

#include "OrviaCoreTests/CoreTestSupport.hpp"
#include "OrviaKit/DaemonRequest.hpp"
#include "OrviaKit/DaemonResponse.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

AgentEvent toolEvent() {
    AgentEvent event;
    event.agent = AgentKind::claude();
    event.sessionID = "s1";
    event.kind = AgentEvent::Kind::toolStarted;
    event.timestamp = date("2026-03-01T12:00:00Z");
    event.cwd = "/Users/a/project";
    event.pid = 4242;
    event.tool = ToolCall{"Bash", "Bash:ls", false, "ls"};
    return event;
}

ApprovalTicket ticket() {
    return ApprovalTicket{"0a1b2c3d4e", kKey, "Bash", "rm -rf build"};
}

OrviaConfig configWithToken() {
    OrviaConfig config;
    config.remote.telegram.enabled = true;
    config.remote.telegram.botToken = "123:secret";
    config.remote.telegram.chatID = 5;
    config.policy.batteryFloorPercent = 40;
    return config;
}

DaemonStatus sampleStatus() {
    Run run(kKey, date("2026-03-01T11:00:00Z"));
    run.cwd = "/Users/a/project";
    return DaemonStatus{
        .version = "0.5.0",
        .headline = "Claude working",
        .enabled = true,
        .runs = {DaemonStatus::RunView{run, "cd /Users/a/project && claude --resume s1"}},
        .system = SystemSnapshot{},
        .plan = PowerPlan{.preventIdleSleep = true, .reasons = {"Claude working"}},
        .stayAwakeUntil = date("2026-03-01T13:00:00Z"),
        .helperInstalled = false,
        .remoteChannels = {"telegram"},
        .pendingApprovals = {ticket()},
    };
}

Report sampleReport() {
    Report report;
    report.since = date("2026-03-01T00:00:00Z");
    report.generatedAt = date("2026-03-01T12:00:00Z");
    Report::RunSummary summary;
    summary.run = kKey;
    summary.project = "project";
    summary.firstSeen = date("2026-03-01T11:00:00Z");
    summary.lastSeen = date("2026-03-01T11:30:00Z");
    summary.workingSeconds = 1800;
    summary.turnsFinished = 2;
    summary.outcome = Report::RunSummary::Outcome::finished;
    report.runs = {summary};
    report.sleeps = {"12:00 idle"};
    return report;
}

template <class T>
void expectKeyCountError(const char* text) {
    SCOPED_TRACE(text);
    try {
        OrviaJSON::decode<T>(text);
        ADD_FAILURE() << "expected a failure";
    } catch (const JSONError& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
    if constexpr (std::is_same_v<T, DaemonResponse>) {
        try {
            decodedResponse(text);
            ADD_FAILURE() << "expected a failure of the response's own reading";
        } catch (const JSONError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
}

} // namespace

TEST(DaemonRequest, WireForm) {
    struct Case {
        DaemonRequest request;
        const char* text;
    };
    const Case cases[] = {
        {DaemonRequest::Ping{}, R"({"ping":{}})"},
        {DaemonRequest::Hook{}, R"({"hook":{"events":[]}})"},
        {DaemonRequest::Status{}, R"({"status":{}})"},
        {DaemonRequest::Command{UserCommand::SleepNow{}}, R"({"command":{"_0":{"sleepNow":{}}}})"},
        {DaemonRequest::Command{UserCommand::PauseRun{kKey}},
         R"({"command":{"_0":{"pause":{"_0":{"agent":"claude","session":"s1"}}}}})"},
        {DaemonRequest::RemoteCommand{"/pause 2"}, R"({"remoteCommand":{"_0":"/pause 2"}})"},
        {DaemonRequest::GetConfig{}, R"({"getConfig":{}})"},
        {DaemonRequest::Report{date("2025-01-31T09:30:00Z")}, R"({"report":{"since":"2025-01-31T09:30:00Z"}})"},
        {DaemonRequest::TestNotification{}, R"({"testNotification":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OrviaJSON::encode(c.request, false), c.text);
        EXPECT_EQ(OrviaJSON::decode<DaemonRequest>(c.text), c.request);
    }
}

TEST(DaemonRequest, PayloadsTravelWhole) {
    const DaemonRequest cases[] = {
        DaemonRequest::Hook{{toolEvent(), toolEvent()}, std::nullopt},
        DaemonRequest::Hook{{toolEvent()}, ticket()},
        DaemonRequest::SetConfig{configWithToken()},
        DaemonRequest::SetConfig{OrviaConfig{}},
    };
    for (const auto& request : cases) {
        std::string text = OrviaJSON::encode(request, false);
        SCOPED_TRACE(text);
        EXPECT_EQ(OrviaJSON::decode<DaemonRequest>(text), request);
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }

    Json hook = toJSON(DaemonRequest(DaemonRequest::Hook{{toolEvent()}, ticket()}));
    EXPECT_EQ(keysOf(hook["hook"]), (std::set<std::string>{"approval", "events"}));
    EXPECT_EQ(hook["hook"]["approval"], toJSON(ticket()));
    Json setConfig = toJSON(DaemonRequest(DaemonRequest::SetConfig{configWithToken()}));
    EXPECT_EQ(setConfig["setConfig"]["_0"], toJSON(configWithToken()));
}

TEST(DaemonRequest, ReadsLeniently) {
    struct Case {
        const char* text;
        DaemonRequest expected;
    };
    const Case cases[] = {
        {R"({"ping":{},"note":1})", DaemonRequest::Ping{}},
        {R"({"ping":{"x":[1,2]}})", DaemonRequest::Ping{}},
        {R"({"hook":{"events":[],"approval":null}})", DaemonRequest::Hook{}},
        {R"({"hook":{"events":[],"other":true}})", DaemonRequest::Hook{}},
        {R"({"remoteCommand":{"_0":"status","x":1}})", DaemonRequest::RemoteCommand{"status"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OrviaJSON::decode<DaemonRequest>(c.text), c.expected);
    }
}

TEST(DaemonRequest, BadRequests) {
    for (const char* text : {"{}", R"({"ping":{},"status":{}})", R"({"Ping":{}})", R"({"note":{}})"})
        expectKeyCountError<DaemonRequest>(text);

    const char* others[] = {
        "",
        "null",
        R"([{"ping":{}}])",
        R"({"ping":null})",
        R"({"ping":true})",
        R"({"ping":[]})",
        R"({"hook":{}})",
        R"({"hook":{"events":null}})",
        R"({"hook":{"events":{}}})",
        R"({"hook":{"events":[],"approval":{}}})",
        R"({"report":{"since":"2025-01-31T09:30:00.250Z"}})",
        R"({"report":{"since":"2025-01-31T09:30:00+01:00"}})",
        R"({"report":{}})",
        R"({"command":{}})",
        R"({"command":{"_0":{}}})",
        R"({"remoteCommand":{"_0":7}})",
        R"({"setConfig":{"_0":{}}})",
        R"({"setConfig":{"_0":null}})",
        R"({"ping":{})",
    };
    for (const char* text : others) {
        SCOPED_TRACE(text);
        EXPECT_THROW(OrviaJSON::decode<DaemonRequest>(text), JSONError);
    }
}

TEST(DaemonResponse, WireForm) {
    struct Case {
        DaemonResponse response;
        const char* text;
    };
    const Case cases[] = {
        {DaemonResponse::Ok{}, R"({"ok":{}})"},
        {DaemonResponse::Approval{ApprovalDecision::allow}, R"({"approval":{"_0":"allow"}})"},
        {DaemonResponse::Approval{ApprovalDecision::deny}, R"({"approval":{"_0":"deny"}})"},
        {DaemonResponse::Approval{ApprovalDecision::deny, "Denied in Orvia."},
         R"({"approval":{"_0":"deny","reason":"Denied in Orvia."}})"},
        {DaemonResponse::Approval{ApprovalDecision::noDecision}, R"({"approval":{"_0":"noDecision"}})"},
        {DaemonResponse::Answers{{{"Which?", "A"}, {"Why?", "because"}}},
         R"({"answers":{"_0":{"Which?":"A","Why?":"because"}}})"},
        {DaemonResponse::Answers{}, R"({"answers":{"_0":{}}})"},
        {DaemonResponse::Text{"Sent to telegram"}, R"({"text":{"_0":"Sent to telegram"}})"},
        {DaemonResponse::Error{"bad request"}, R"({"error":{"_0":"bad request"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OrviaJSON::encode(c.response, false), c.text);
        EXPECT_EQ(OrviaJSON::decode<DaemonResponse>(c.text), c.response);
        EXPECT_EQ(decodedResponse(c.text), c.response);
    }
}

TEST(DaemonResponse, RecordsTravelWhole) {
    const DaemonResponse cases[] = {
        DaemonResponse::Status{sampleStatus()},
        DaemonResponse::Config{configWithToken()},
        DaemonResponse::Report{sampleReport()},
    };
    for (const auto& response : cases) {
        std::string text = OrviaJSON::encode(response, false);
        SCOPED_TRACE(text);
        EXPECT_EQ(OrviaJSON::decode<DaemonResponse>(text), response);
        EXPECT_EQ(decodedResponse(text), response);
    }
    // The report written straight to text, and one with a key this version does not know.
    const DaemonResponse::Report report{sampleReport()};
    EXPECT_EQ(encodedText(report), OrviaJSON::encode(DaemonResponse(report), false));
    Json later = toJSON(DaemonResponse(report));
    later["report"]["_0"]["runs"][0]["host"] = "laptop";
    EXPECT_EQ(decodedResponse(OrviaJSON::encode(later, false)), DaemonResponse(report));
    Json status = toJSON(DaemonResponse(DaemonResponse::Status{sampleStatus()}));
    EXPECT_EQ(keysOf(status), std::set<std::string>{"status"});
    EXPECT_EQ(status["status"]["_0"], toJSON(sampleStatus()));
}

TEST(DaemonResponse, ReadingFailures) {
    for (const char* text : {"{}", R"({"ok":{},"error":{"_0":"x"}})", R"({"OK":{}})",
                             R"({"report":{"_0":{"generatedAt":"2026-03-01T12:00:00Z","guards":[],"runs":[],)"
                             R"("since":"2026-03-01T00:00:00Z","sleeps":[]}},"ok":{}})"})
        expectKeyCountError<DaemonResponse>(text);

    const char* others[] = {
        "",
        R"({"ok":null})",
        R"({"approval":{"_0":"maybe"}})",
        R"({"approval":{"_0":"Allow"}})",
        R"({"approval":{}})",
        R"({"answers":{"_0":{"Which?":1}}})",
        R"({"answers":{"_0":["A"]}})",
        R"({"status":{"_0":{}}})",
        R"({"status":{}})",
        R"({"config":{"_0":{"policy":{}}}})",
        R"({"report":{"_0":null}})",
        R"({"text":{"_0":null}})",
        R"({"error":{}})",
    };
    for (const char* text : others) {
        SCOPED_TRACE(text);
        EXPECT_THROW(OrviaJSON::decode<DaemonResponse>(text), JSONError);
        EXPECT_THROW(decodedResponse(text), JSONError);
    }
}
