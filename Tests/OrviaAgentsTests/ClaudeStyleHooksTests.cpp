/*
 * Tests how ClaudeStyleHooks turns a hook payload, built by hookInput from JSON text plus an
 * optional environment map and pid, into events. parse exposes the intermediate fields, such as
 * the raw and normalized event name and the tool name and input. normalize maps the event name to
 * a Kind and fills in the session, cwd, message, transcript path and tool details. It throws
 * HookParseError when a payload cannot be used. The static helpers signature, summarize and
 * commonFileWriteTools are also checked directly, and the last test checks the byte bounds on
 * every text the event takes from the payload.
 */
#include <gtest/gtest.h>

#include "AgentsTestSupport.hpp"
#include "OrviaAgents/ClaudeStyleHooks.hpp"

using namespace orvia;
using orvia::testsupport::hookInput;
using Kind = AgentEvent::Kind;

namespace {

// These are shared const instances, so tests can only call their const methods. Both use the
// common write-tool set. Only grokHooks names an environment variable, which SessionIdFallbacks
// shows being read when the payload carries no session id.
const ClaudeStyleHooks claudeHooks{AgentKind::claude(), ClaudeStyleHooks::commonFileWriteTools(), std::nullopt};
const ClaudeStyleHooks grokHooks{AgentKind::grok(), ClaudeStyleHooks::commonFileWriteTools(), "GROK_SESSION_ID"};

// Builds a compact payload holding only the event name and a fixed session id, so the name alone
// decides which kind results.
std::string eventPayload(const std::string& name) {
    return OrviaJSON::encode(Json{{"hook_event_name", name}, {"session_id", "s"}}, false);
}

// Reduces the result of normalize to the kind of its single event, or nullopt when no event is
// produced. The EXPECT_LE makes a payload that yields several events fail instead of silently
// reading the first one.
std::optional<Kind> kindOf(const std::string& payload) {
    auto events = claudeHooks.normalize(hookInput(payload));
    EXPECT_LE(events.size(), 1u);
    if (events.empty()) return std::nullopt;
    return events.front().kind;
}

// A null pointer maps to nullopt so that table entries can express "no input" next to parsed JSON
// values.
std::optional<Json> json(const char* text) {
    if (!text) return std::nullopt;
    return Json::parse(text);
}

} // namespace

// Matching ignores case, hyphens and underscores, so PreToolUse, pre_tool_use, Post-Tool_Use and
// POSTTOOLUSE all match. Spaces are not ignored, so "Pre Tool Use" fails to match. Several names
// collapse onto turnStopped or activity, and unknown or near-miss names such as SessionStarted
// yield no event.
TEST(ClaudeStyleHooks, EventNamesMapToKinds) {
    struct Case {
        const char* name;
        std::optional<Kind> expected;
    };
    const Case cases[] = {
        {"SessionStart", Kind::sessionStarted},
        {"UserPromptSubmit", Kind::promptSubmitted},
        {"beforeSubmitPrompt", Kind::promptSubmitted},
        {"PreToolUse", Kind::toolStarted},
        {"pre_tool_use", Kind::toolStarted},
        {"Post-Tool_Use", Kind::toolFinished},
        {"POSTTOOLUSE", Kind::toolFinished},
        {"PostToolUseFailure", Kind::toolFailed},
        {"PermissionRequest", Kind::permissionRequested},
        {"Stop", Kind::turnStopped},
        {"StopFailure", Kind::turnStopped},
        {"agent-turn-complete", Kind::turnStopped},
        {"Interrupt", Kind::turnStopped},
        {"SessionEnd", Kind::sessionEnded},
        {"SubagentStart", Kind::activity},
        {"SubagentStop", Kind::activity},
        {"PreCompact", Kind::activity},
        {"PostCompact", Kind::activity},
        {"PermissionDenied", Kind::activity},
        {"Notification", std::nullopt}, // no permission in it
        {"SessionStarted", std::nullopt},
        {"Pre Tool Use", std::nullopt},
        {"something", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every name goes through eventPayload and normalize. A nullopt expectation therefore
        // means normalize returned an empty list; if it threw, the test would fail.
        EXPECT_EQ(kindOf(eventPayload(c.name)), c.expected);
    }
}

// The raw spelling is kept in event. normalizedEvent is lowercased with the hyphen and underscore
// removed, so Post-Tool_Use becomes posttooluse.
TEST(ClaudeStyleHooks, NormalizedEventName) {
    auto parsed = claudeHooks.parse(hookInput(eventPayload("Post-Tool_Use")));
    EXPECT_EQ(parsed.event, "Post-Tool_Use");
    EXPECT_EQ(parsed.normalizedEvent, "posttooluse");
}

// A Notification becomes needsAttention when its type, under either key spelling, contains
// "permission" in any case. When the type is absent, empty or not text, the message is checked the
// same way. A text type that lacks the word, such as idle, yields no event even if the message
// mentions permission.
TEST(ClaudeStyleHooks, NotificationsCountOnlyWhenAboutPermission) {
    struct Case {
        const char* payload;
        std::optional<Kind> expected;
    };
    const Case cases[] = {
        {R"({"hook_event_name":"Notification","notification_type":"Needs_Permission"})", Kind::needsAttention},
        {R"({"hook_event_name":"Notification","notificationType":"permission_prompt"})", Kind::needsAttention},
        {R"({"hook_event_name":"Notification","notification_type":"idle","message":"needs permission"})", std::nullopt},
        {R"({"hook_event_name":"Notification","message":"Claude needs your PERMISSION to use Bash"})", Kind::needsAttention},
        {R"({"hook_event_name":"Notification","notification_type":"","message":"Permission?"})", Kind::needsAttention},
        {R"({"hook_event_name":"Notification","notification_type":7,"message":"permission"})", Kind::needsAttention},
        {R"({"hook_event_name":"Notification","message":"waiting for input"})", std::nullopt},
        {R"({"hook_event_name":"Notification"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(kindOf(c.payload), c.expected);
    }
}

// The keys are tried in the order hook_event_name, hookEventName, event, type. Values that are
// empty strings, null, numbers or arrays are skipped, so the first non-empty string wins. For
// example, Stop beats a later SessionEnd.
TEST(ClaudeStyleHooks, EventNameFallsBackThroughKeys) {
    struct Case {
        const char* payload;
        const char* expectedEvent;
    };
    const Case cases[] = {
        {R"({"hook_event_name":"Stop","hookEventName":"SessionEnd"})", "Stop"},
        {R"({"hookEventName":"","event":"Stop"})", "Stop"},
        {R"({"hook_event_name":5,"type":"SessionEnd"})", "SessionEnd"},
        {R"({"hook_event_name":null,"hookEventName":["x"],"event":"","type":"PreCompact"})", "PreCompact"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(claudeHooks.parse(hookInput(c.payload)).event, c.expectedEvent);
    }
}

// There are two failure kinds, each with a fixed message. Anything that is not a JSON object is
// notJSON: empty or blank text, null, an array, a string, a number or truncated JSON. An object
// without a usable event name is missingEvent, including one whose only candidate is an object
// under type.
TEST(ClaudeStyleHooks, PayloadErrors) {
    struct Case {
        const char* payload;
        HookParseError::Case expected;
        const char* text;
    };
    const char* notJSON = "hook payload is not a JSON object";
    const char* noEvent = "hook payload has no event name";
    const Case cases[] = {
        {"", HookParseError::Case::notJSON, notJSON},
        {"  \n", HookParseError::Case::notJSON, notJSON},
        {"null", HookParseError::Case::notJSON, notJSON},
        {R"([{"hook_event_name":"Stop"}])", HookParseError::Case::notJSON, notJSON},
        {R"("Stop")", HookParseError::Case::notJSON, notJSON},
        {"42", HookParseError::Case::notJSON, notJSON},
        {R"({"hook_event_name":"Stop")", HookParseError::Case::notJSON, notJSON},
        {R"({"session_id":"s1"})", HookParseError::Case::missingEvent, noEvent},
        {R"({"hook_event_name":"","event":""})", HookParseError::Case::missingEvent, noEvent},
        {R"({"type":{"name":"Stop"}})", HookParseError::Case::missingEvent, noEvent},
        {"{}", HookParseError::Case::missingEvent, noEvent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        // normalize must throw here. Returning normally, even with an empty list, counts as a
        // failure.
        try {
            claudeHooks.normalize(hookInput(c.payload));
            ADD_FAILURE() << "expected a failure";
        } catch (const HookParseError& error) {
            EXPECT_EQ(error.kind(), c.expected);
            EXPECT_STREQ(error.what(), c.text);
        }
    }
}

// Payload keys come first, where an empty or non-text value passes on to the next key: session_id,
// sessionId, the thread keys, then conversation_id. Next comes the instance's environment
// variable, used when configured and present, even if empty. After that comes "pid-" followed by
// the pid, so 77 gives pid-77, and finally "unknown". The pid itself is copied to the event in
// every case.
TEST(ClaudeStyleHooks, SessionIdFallbacks) {
    struct Case {
        const char* name;
        const ClaudeStyleHooks* hooks;
        const char* payload;
        std::map<std::string, std::string> environment;
        std::optional<int32_t> pid;
        const char* expected;
    };
    const Case cases[] = {
        {"first key", &claudeHooks, R"({"type":"Stop","session_id":"a","sessionId":"b"})", {}, 77, "a"},
        {"empty passes on", &claudeHooks, R"({"type":"Stop","session_id":"","sessionId":"b"})", {}, {}, "b"},
        {"non-text passes on", &claudeHooks, R"({"type":"Stop","session_id":5,"thread_id":"t"})", {}, {}, "t"},
        {"threadId", &claudeHooks, R"({"type":"Stop","threadId":"t2"})", {}, {}, "t2"},
        {"conversation", &claudeHooks, R"({"type":"Stop","conversation_id":"c"})", {}, {}, "c"},
        {"variable beats pid", &grokHooks, R"({"type":"Stop"})", {{"GROK_SESSION_ID", "g"}}, 77, "g"},
        {"empty variable kept", &grokHooks, R"({"type":"Stop"})", {{"GROK_SESSION_ID", ""}}, 77, ""},
        {"payload beats variable", &grokHooks, R"({"type":"Stop","session_id":"p"})", {{"GROK_SESSION_ID", "g"}}, {}, "p"},
        {"no variable key configured", &claudeHooks, R"({"type":"Stop"})", {{"GROK_SESSION_ID", "g"}}, 77, "pid-77"},
        {"variable missing", &grokHooks, R"({"type":"Stop"})", {{"OTHER", "x"}}, 77, "pid-77"},
        {"nothing at all", &grokHooks, R"({"type":"Stop"})", {}, {}, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This overload of hookInput carries the case's environment map and optional pid into the
        // input.
        auto events = c.hooks->normalize(hookInput(c.payload, c.environment, c.pid));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events.front().sessionID, c.expected);
        EXPECT_EQ(events.front().pid, c.pid);
    }
}

// cwd falls back to workspaceRoot or workspace_root. The message is taken from message,
// last_assistant_message, lastAssistantMessage, error or reason. The transcript path comes from
// transcript_path or transcriptPath. Empty or non-text values pass on, and a field with nothing
// usable stays nullopt rather than becoming an empty string.
TEST(ClaudeStyleHooks, FieldFallbacks) {
    struct Case {
        const char* payload;
        std::optional<std::string> cwd, message, transcriptPath;
    };
    const Case cases[] = {
        {R"({"type":"Stop"})", {}, {}, {}},
        {R"({"type":"Stop","cwd":"/a","workspaceRoot":"/b","message":"m","transcript_path":"/t"})", "/a", "m", "/t"},
        {R"({"type":"Stop","cwd":"","workspaceRoot":"/b","message":"","last_assistant_message":"done","transcriptPath":"/t2"})",
         "/b", "done", "/t2"},
        {R"({"type":"Stop","workspace_root":"/c","lastAssistantMessage":"x","transcript_path":""})", "/c", "x", {}},
        {R"({"type":"Stop","cwd":5,"error":"boom"})", {}, "boom", {}},
        {R"({"type":"Stop","reason":"user","error":""})", {}, "user", {}},
        // An interrupted turn ends without a message, whatever the payload holds.
        {R"({"hook_event_name":"Interrupt","cwd":"/w","reason":"user","message":"m","transcript_path":"/t"})", "/w", {}, "/t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        auto events = claudeHooks.normalize(hookInput(c.payload));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events.front().cwd, c.cwd);
        EXPECT_EQ(events.front().message, c.message);
        EXPECT_EQ(events.front().transcriptPath, c.transcriptPath);
    }
}

// One full event. The agent comes from the instance and the timestamp from the test-support clock.
// Edit is in the write-tool set. The summary is file_path because there is no command. The
// signature equals signature() called directly on the same name and input.
TEST(ClaudeStyleHooks, ToolEvent) {
    auto events = claudeHooks.normalize(hookInput(
        R"({"hook_event_name":"PreToolUse","session_id":"s1","tool_name":"Edit","tool_input":{"file_path":"/a","old":"x"}})",
        {}, 4242));
    ASSERT_EQ(events.size(), 1u);
    const AgentEvent& event = events.front();
    EXPECT_EQ(event.agent, AgentKind::claude());
    EXPECT_EQ(event.sessionID, "s1");
    EXPECT_EQ(event.kind, Kind::toolStarted);
    EXPECT_EQ(event.timestamp, testsupport::fixedNow());
    EXPECT_EQ(event.pid, 4242);
    ASSERT_TRUE(event.tool);
    EXPECT_EQ(event.tool->name, "Edit");
    EXPECT_TRUE(event.tool->isFileWrite);
    EXPECT_EQ(event.tool->summary, "/a");
    EXPECT_EQ(event.tool->signature, ClaudeStyleHooks::signature("Edit", Json::parse(R"({"file_path":"/a","old":"x"})")));
}

// An empty tool_name passes on to toolName, but a tool_input holding JSON null is kept as null and
// stops the search. A tool is attached only when a name is found. isFileWrite needs an exact match
// in the set, so lowercase edit does not count.
TEST(ClaudeStyleHooks, ToolNameAndInputKeys) {
    struct Case {
        const char* payload;
        std::optional<std::string> name;
        std::optional<Json> input;
        bool isFileWrite;
    };
    const Case cases[] = {
        {R"({"type":"PreToolUse"})", {}, {}, false},
        {R"({"type":"PreToolUse","tool_name":"","toolName":"write_file"})", "write_file", {}, true},
        {R"({"type":"PreToolUse","tool_name":"edit"})", "edit", {}, false},
        {R"({"type":"PreToolUse","tool_name":"Bash","tool_input":null,"toolInput":{"command":"ls"}})", "Bash", Json(nullptr), false},
        {R"({"type":"PreToolUse","tool_name":"Bash","toolInput":{"command":"ls"}})", "Bash", Json{{"command", "ls"}}, false},
        {R"({"type":"PreToolUse","tool_name":"Bash","tool_input":"ls"})", "Bash", Json("ls"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        auto parsed = claudeHooks.parse(hookInput(c.payload));
        EXPECT_EQ(parsed.toolName, c.name);
        EXPECT_EQ(parsed.toolInput, c.input);
        auto events = claudeHooks.normalize(hookInput(c.payload));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events.front().tool.has_value(), c.name.has_value());
        if (events.front().tool) {
            EXPECT_EQ(events.front().tool->isFileWrite, c.isFileWrite);
        }
    }
}

// With no tool_input, only the name is hashed, giving the same value as signature("a", nullopt) in
// Signatures, and no summary is made.
TEST(ClaudeStyleHooks, ToolWithoutInputHashesTheNameAlone) {
    auto events = claudeHooks.normalize(hookInput(R"({"type":"PreToolUse","tool_name":"a"})"));
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(events.front().tool);
    EXPECT_EQ(events.front().tool->signature, "af63dc4c8601ec8c"); // FNV-1a 64 of "a"
    EXPECT_EQ(events.front().tool->summary, std::nullopt);
}

TEST(ClaudeStyleHooks, Signatures) {
    // Known FNV-1a 64 values.
    EXPECT_EQ(ClaudeStyleHooks::signature("", std::nullopt), "cbf29ce484222325");
    EXPECT_EQ(ClaudeStyleHooks::signature("a", std::nullopt), "af63dc4c8601ec8c");
    EXPECT_EQ(ClaudeStyleHooks::signature("foo", Json("bar")), "85944171f73967e8"); // a text input goes in unquoted

    // Containers go in as compact JSON with sorted keys, right after the name.
    EXPECT_EQ(ClaudeStyleHooks::signature("x", Json::parse(R"({ "b" : [1, 2], "a" : {"d":1, "c":"/"} })")),
              ClaudeStyleHooks::signature(R"(x{"a":{"c":"/","d":1},"b":[1,2]})", std::nullopt));

    // Key order in the payload makes no difference.
    auto first = claudeHooks.normalize(hookInput(R"({"type":"PreToolUse","tool_name":"Bash","tool_input":{"command":"ls","timeout":5,"env":{"A":"1","B":"2"}}})"));
    // Besides the key order, this payload also differs in event, PostToolUse instead of
    // PreToolUse. So the signature depends on neither, only on the tool name and the canonical
    // input.
    auto second = claudeHooks.normalize(hookInput(R"({"tool_input":{"env":{"B":"2","A":"1"},"timeout":5,"command":"ls"},"tool_name":"Bash","type":"PostToolUse"})"));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first.front().tool->signature, second.front().tool->signature);

    // Anything that differs in name or input differs in signature; so does a
    // null input from no input.
    const std::pair<const char*, std::optional<Json>> calls[] = {
        {"Bash", std::nullopt},
        {"Bash", Json(nullptr)},
        {"Bash", Json::object()},
        {"Bash", Json{{"command", "ls"}}},
        {"Bash", Json{{"command", "ls -a"}}},
        {"Read", Json{{"command", "ls"}}},
    };
    // The set must end up with six entries, meaning all signatures are distinct. Each signature
    // must also be at most 16 lowercase hexadecimal digits.
    std::set<std::string> signatures;
    for (const auto& [name, input] : calls) {
        std::string signature = ClaudeStyleHooks::signature(name, input);
        EXPECT_LE(signature.size(), 16u);
        EXPECT_EQ(signature.find_first_not_of("0123456789abcdef"), std::string::npos);
        signatures.insert(signature);
    }
    EXPECT_EQ(signatures.size(), std::size(calls));
}

TEST(ClaudeStyleHooks, Summaries) {
    // Summaries are capped at 200 characters. The 250 a's become 200. The joined array shows that
    // the cap applies after joining: 150 a's, one space and 49 b's make 200.
    const std::string long250(250, 'a');
    // 199 letters, then e with a combining acute accent: the accent belongs to
    // the 200th character and must not be cut off.
    const std::string accented = std::string(199, 'a') + "e\xCC\x81" + "zz";
    struct Case {
        std::optional<Json> input;
        std::optional<std::string> expected;
    };
    // Only a JSON object yields a summary. command wins over description and file_path, filePath
    // wins over path, and url wins over pattern. A command array of strings is joined with single
    // spaces, keeping empty elements. An empty array, or one holding a non-string, passes on to
    // the next key.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {Json(nullptr), std::nullopt},
        {Json("ls"), std::nullopt},
        {Json::array({"ls"}), std::nullopt},
        {json(R"({"command":"ls -la"})"), "ls -la"},
        {json(R"({"command":"","path":"src"})"), "src"},
        {json(R"({"command":["git","status"]})"), "git status"},
        {json(R"({"command":["git","","x"]})"), "git  x"},
        {json(R"({"command":[],"path":"p"})"), "p"},
        {json(R"({"command":["git",1],"path":"p"})"), "p"},
        {json(R"({"command":5,"description":"d"})"), "d"},
        {json(R"({"description":"d","file_path":"/f","command":"c"})"), "c"},
        {json(R"({"filePath":"/f","path":"p"})"), "/f"},
        {json(R"({"url":"https://x/y","pattern":"*.md"})"), "https://x/y"},
        {json(R"({"pattern":"*.md"})"), "*.md"},
        {json(R"({"other":"x"})"), std::nullopt},
        {Json{{"command", long250}}, std::string(200, 'a')},
        {Json{{"command", Json::array({std::string(150, 'a'), std::string(150, 'b')})}},
         std::string(150, 'a') + " " + std::string(49, 'b')},
        {Json{{"command", accented}}, std::string(199, 'a') + "e\xCC\x81"},
    };
    // Each case runs under Bash and under Other, to show that the tool name does not change the
    // summary.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ClaudeStyleHooks::summarize("Bash", cases[i].input), cases[i].expected);
        EXPECT_EQ(ClaudeStyleHooks::summarize("Other", cases[i].input), cases[i].expected);
    }
}

TEST(ClaudeStyleHooks, CommonFileWriteTools) {
    // The whole set is compared, so adding or dropping any of these ten names fails the test.
    EXPECT_EQ(ClaudeStyleHooks::commonFileWriteTools(),
              (std::set<std::string>{"Edit", "Write", "MultiEdit", "NotebookEdit", "apply_patch", "search_replace",
                                     "write_file", "create_file", "edit_file", "delete_file"}));
}

// A hook's request must fit the service's line, however much the agent wrote:
// every outside text of an event is cut to its bound, between characters.
TEST(ClaudeStyleHooks, EveryOutsideTextOfAnEventIsBounded) {
    // 3 << 20 bytes of 'a' far exceeds both bounds. The session id, cwd, transcript path and tool
    // name are each cut to maxTextBytes. The summary keeps é plus 199 a's, which is 200
    // characters. The message keeps the two-byte é plus maxMessageBytes - 2 a's, which is exactly
    // maxMessageBytes bytes.
    const std::string huge(3 << 20, 'a');
    Json payload{{"hook_event_name", "PermissionRequest"},
                 {"session_id", huge},
                 {"cwd", huge},
                 {"transcript_path", huge},
                 {"tool_name", huge},
                 {"tool_input", {{"command", "\u00e9" + huge}}},
                 {"message", "\u00e9" + huge}};
    auto events = claudeHooks.normalize(hookInput(OrviaJSON::encode(payload, false)));
    ASSERT_EQ(events.size(), 1u);
    const AgentEvent& event = events[0];
    EXPECT_EQ(event.sessionID, huge.substr(0, ClaudeStyleHooks::maxTextBytes));
    EXPECT_EQ(event.cwd, huge.substr(0, ClaudeStyleHooks::maxTextBytes));
    EXPECT_EQ(event.transcriptPath, huge.substr(0, ClaudeStyleHooks::maxTextBytes));
    ASSERT_TRUE(event.tool);
    EXPECT_EQ(event.tool->name, huge.substr(0, ClaudeStyleHooks::maxTextBytes));
    EXPECT_EQ(event.tool->summary, "\u00e9" + huge.substr(0, 199));
    // Cut after the two-byte first letter, never inside it.
    EXPECT_EQ(event.message, "\u00e9" + huge.substr(0, ClaudeStyleHooks::maxMessageBytes - 2));

    // What is shorter is kept whole.
    payload["message"] = std::string(ClaudeStyleHooks::maxMessageBytes, 'm');
    // A message of exactly maxMessageBytes survives whole, so the bound is inclusive. The short
    // session id replaces the huge one, so the event's id is again the payload value.
    payload["session_id"] = "s1";
    auto kept = claudeHooks.normalize(hookInput(OrviaJSON::encode(payload, false)));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].message, payload["message"].get<std::string>());
    EXPECT_EQ(kept[0].sessionID, "s1");
}
