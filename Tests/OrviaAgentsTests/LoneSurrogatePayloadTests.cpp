#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AgentsTestSupport.hpp"
#include "OrviaAgents/ClaudeCodeProvider.hpp"
#include "OrviaAgents/HookParseError.hpp"
#include "OrviaAgents/ProviderRegistry.hpp"

namespace orvia {
namespace {

using testsupport::hookInput;

// The text every lone half must turn into; whole pairs decode as usual.
const std::string replacement = "\xEF\xBF\xBD";

// JavaScript writes a string cut inside an emoji with half of its surrogate
// pair; agents written in it hand such payloads to their hooks.
TEST(LoneSurrogatePayload, EveryAgentReadsEachLoneHalfAsAReplacementCharacter) {
    struct Case {
        const char* name;
        std::string payload;
        AgentEvent::Kind kind;
        /// The event's message, or its tool's summary when it has a tool.
        std::string text;
    };
    const std::vector<Case> cases{
        {"lone high at the end of a message",
         R"({"hook_event_name":"Stop","session_id":"s1","last_assistant_message":"done \ud83d"})",
         AgentEvent::Kind::turnStopped, "done " + replacement},
        {"lone low inside a tool input, a lone high deeper in it",
         R"({"hook_event_name":"PreToolUse","session_id":"s1","tool_name":"Bash",)"
         R"("tool_input":{"command":"echo \uDC00 x","more":[{"deep":"\uD83D"}]}})",
         AgentEvent::Kind::toolStarted, "echo " + replacement + " x"},
        {"a high before a whole pair, and a low after one",
         R"({"hook_event_name":"Stop","session_id":"s1","message":"\ud83d\ud83d\ude00\ude00"})",
         AgentEvent::Kind::turnStopped, replacement + "\U0001F600" + replacement},
        {"a high before another escape",
         R"({"hook_event_name":"Stop","session_id":"s1","message":"\ud83d\u0041\ud83d\n"})",
         AgentEvent::Kind::turnStopped, replacement + "A" + replacement + "\n"},
        {"an escaped backslash before u is no escape",
         R"({"hook_event_name":"Stop","session_id":"s1","message":"C:\\ud83d \\\ud83d"})",
         AgentEvent::Kind::turnStopped, "C:\\ud83d \\" + replacement},
    };
    // The same cases go through all three providers taken from the registry.
    for (const AgentKind& agent : {AgentKind::claude(), AgentKind::codex(), AgentKind::grok()}) {
        const AgentProvider* provider = ProviderRegistry::provider(agent);
        ASSERT_NE(provider, nullptr);
        for (const auto& c : cases) {
            SCOPED_TRACE(agent.rawValue + ": " + c.name);
            auto events = provider->normalize(hookInput(c.payload));
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].agent, agent);
            EXPECT_EQ(events[0].sessionID, "s1");
            EXPECT_EQ(events[0].kind, c.kind);
            // Tool events are compared by tool summary, here the Bash command; other events by
            // message.
            EXPECT_EQ(events[0].tool ? events[0].tool->summary : events[0].message, c.text);
        }
    }
}

TEST(LoneSurrogatePayload, APermissionRequestStillReachesThePhone) {
    const ClaudeCodeProvider claude;
    const auto input = hookInput(R"({"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":"Bash",)"
                                 R"("tool_input":{"command":"echo \ud83d"}})");
    // approvalRequest takes both the raw input and the events normalize made from it.
    auto ticket = claude.approvalRequest(input, claude.normalize(input));
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->summary, "echo " + replacement);
}

TEST(LoneSurrogatePayload, APayloadThatIsNotJSONIsStillRefused) {
    // An unclosed string, a bare escape outside any document, and an escape with only three hex
    // digits are all notJSON, so accepting lone halves doesn't loosen parsing in general.
    for (const std::string payload : {R"({"hook_event_name":"Stop","message":"\ud83d)", R"(\ud83d)",
                                      R"({"hook_event_name":"Stop","message":"\ud83"})"}) {
        SCOPED_TRACE(payload);
        for (const AgentKind& agent : {AgentKind::claude(), AgentKind::codex(), AgentKind::grok()}) {
            try {
                ProviderRegistry::provider(agent)->normalize(hookInput(payload));
                ADD_FAILURE() << "no error for " << agent.rawValue;
            } catch (const HookParseError& error) {
                EXPECT_EQ(error.kind(), HookParseError::Case::notJSON);
            }
        }
    }
}

} // namespace
} // namespace orvia
