#include <gtest/gtest.h>

#include "OrviaCore/AgentEvent.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

AgentEvent minimalEvent() {
    return AgentEvent{AgentKind::codex(), "0f3a", AgentEvent::Kind::toolStarted, date("2026-03-01T10:00:00Z")};
}

const char* const kMinimalEvent =
    R"({"agent":"codex","sessionID":"0f3a","kind":"toolStarted","timestamp":"2026-03-01T10:00:00Z"})";

} // namespace

TEST(AgentEvent, OptionalKeysAreLeftOut) {
    Json encoded = toJSON(minimalEvent());
    EXPECT_EQ(encoded, Json::parse(kMinimalEvent));
    EXPECT_EQ(minimalEvent().runKey(), (RunKey{AgentKind::codex(), "0f3a"}));

    AgentEvent full = minimalEvent();
    full.cwd = "/Users/a/project";
    full.pid = -2147483647 - 1;
    full.tool = ToolCall{"Edit", "Edit:abc", true, "edit main.swift"};
    full.message = "";
    full.transcriptPath = "/tmp/t.jsonl";
    EXPECT_EQ(keysOf(toJSON(full)), (std::set<std::string>{"agent", "sessionID", "kind", "timestamp", "cwd", "pid",
                                                           "tool", "message", "transcriptPath"}));
    EXPECT_EQ(roundTrip(full), full);
    EXPECT_NE(OrviaJSON::encode(full, false).find("\"/Users/a/project\""), std::string::npos);
}

TEST(AgentEvent, KindTexts) {
    const char* texts[] = {"sessionStarted", "promptSubmitted", "toolStarted",  "toolFinished", "toolFailed",
                           "permissionRequested", "needsAttention", "turnStopped", "sessionEnded", "activity"};
    ASSERT_EQ(std::size(texts), EnumCases<AgentEvent::Kind>::cases.size());
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto kind = enumFromRawValue<AgentEvent::Kind>(text);
        ASSERT_TRUE(kind);
        EXPECT_EQ(rawValue(*kind), text);
    }
    EXPECT_FALSE(enumFromRawValue<AgentEvent::Kind>("toolStart"));
    EXPECT_FALSE(enumFromRawValue<AgentEvent::Kind>("ToolStarted"));
}

TEST(AgentEvent, Decoding) {
    const Json base = Json::parse(kMinimalEvent);
    expectEveryKeyRequired<AgentEvent>(base, {"agent", "sessionID", "kind", "timestamp"});

    struct Case {
        const char* key;
        Json value;
    };
    const Case failures[] = {
        {"kind", "toolStart"},
        {"pid", 2147483648LL},
        {"pid", -2147483649LL},
        {"pid", 1.5},
        {"pid", "12"},
        {"timestamp", "2026-03-01T10:00:00.250Z"},
        {"timestamp", 1772359200},
        {"tool", Json::parse(R"({"name":"Bash","signature":"s"})")},
        {"cwd", 5},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value.dump());
        Json document = base;
        document[c.key] = c.value;
        EXPECT_THROW(fromJSON<AgentEvent>(document), JSONError);
    }

    Json nulls = base;
    for (const char* key : {"cwd", "pid", "tool", "message", "transcriptPath"}) nulls[key] = nullptr;
    nulls["extra"] = "ignored";
    EXPECT_EQ(fromJSON<AgentEvent>(nulls), minimalEvent());
}

TEST(ToolCall, JSONForm) {
    ToolCall call{"Bash", "Bash:ls", false};
    EXPECT_EQ(toJSON(call), Json::parse(R"({"name":"Bash","signature":"Bash:ls","isFileWrite":false})"));
    EXPECT_EQ(roundTrip(call), call);
    ToolCall withSummary{"Write", "Write:x", true, "write x"};
    EXPECT_EQ(roundTrip(withSummary), withSummary);

    auto decoded = fromJSON<ToolCall>(Json::parse(R"({"name":"Bash","signature":"s","isFileWrite":false,"summary":null})"));
    EXPECT_FALSE(decoded.isFileWrite);
    EXPECT_FALSE(decoded.summary);
    expectEveryKeyRequired<ToolCall>(Json::parse(R"({"name":"Bash","signature":"s","isFileWrite":true})"),
                                     {"name", "signature", "isFileWrite"});
    EXPECT_THROW(fromJSON<ToolCall>(Json::parse(R"({"name":"Bash","signature":"s","isFileWrite":0})")), JSONError);
}
