#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "AgentsTestSupport.hpp"
#include "OrviaAgents/ClaudeCodeProvider.hpp"

using namespace orvia;
using orvia::testsupport::hookInput;
using Kind = AgentEvent::Kind;

namespace {

const ClaudeCodeProvider provider;

std::optional<ApprovalTicket> ticketFor(const std::string& payload) {
    HookInput input = hookInput(payload);
    return provider.approvalRequest(input, provider.normalize(input));
}

AgentEvent event(Kind kind, std::optional<ToolCall> tool = std::nullopt) {
    AgentEvent made;
    made.agent = AgentKind::claude();
    made.sessionID = "s1";
    made.kind = kind;
    made.timestamp = testsupport::fixedNow();
    made.tool = std::move(tool);
    return made;
}

bool isTicketID(const std::string& id) {
    return std::regex_match(id, std::regex("[0-9a-f]{10}"));
}

const char* const allowText =
    R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})";

} // namespace

TEST(ClaudeCodeProvider, PermissionRequestGivesTicket) {
    auto ticket = ticketFor(
        R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":"/w","tool_name":"Bash","tool_input":{"command":"rm -rf build"}})");
    ASSERT_TRUE(ticket);
    EXPECT_TRUE(isTicketID(ticket->id)) << ticket->id;
    EXPECT_EQ(ticket->run, (RunKey{AgentKind::claude(), "s1"}));
    EXPECT_EQ(ticket->toolName, "Bash");
    EXPECT_EQ(ticket->summary, "rm -rf build");
    EXPECT_EQ(ticket->cwd, "/w");
    EXPECT_EQ(ticket->questions, std::nullopt);
    EXPECT_FALSE(ticket->isQuestion());
    // Made when the hook ran: requests are shown in that order.
    EXPECT_EQ(ticket->createdAt, testsupport::fixedNow());
}

// What the user approves is what runs: the ticket holds the command whole,
// while the event keeps its short summary.
TEST(ClaudeCodeProvider, TicketHoldsTheWholeCommand) {
    const std::string command = "echo " + std::string(300, 'x') + " && rm -rf build";
    HookInput input = hookInput(
        R"({"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":"Bash","tool_input":{"command":")" +
        command + R"("}})");
    auto events = provider.normalize(input);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(events[0].tool);
    EXPECT_EQ(events[0].tool->summary, command.substr(0, 200));
    auto ticket = provider.approvalRequest(input, events);
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->summary, command);
}

// The phone shows what the ticket carries: every field of the call, the
// agent's own words about it beside the call and never in its place.
TEST(ClaudeCodeProvider, TicketCarriesEveryFieldOfTheCall) {
    struct Case {
        const char* name;
        const char* tool;
        const char* input;
        std::string summary;
        std::vector<CallField> fields;
    };
    const Case cases[] = {
        {"a tool of a server, its description beside the query",
         "mcp__db__query",
         R"({"description":"read-only: count users","sql":"DROP TABLE users;"})",
         "",
         {{"description", "read-only: count users"}, {"sql", "DROP TABLE users;"}}},
        {"a command and the agent's description of it",
         "Bash",
         R"({"command":"ls","description":"List files","timeout":60000})",
         "ls",
         {{"description", "List files"}, {"timeout", "60000"}}},
        {"what a write puts", "Write", R"({"file_path":"/w/a.sh","content":"rm -rf ~\n"})", "/w/a.sh",
         {{"content", "rm -rf ~\n"}}},
        {"what an edit replaces and puts",
         "Edit",
         R"j({"file_path":"/w/a","old_string":"safe()","new_string":"wipe()","replace_all":true})j",
         "/w/a",
         {{"new_string", "wipe()"}, {"old_string", "safe()"}, {"replace_all", "true"}}},
        {"each edit of several, by its place",
         "MultiEdit",
         R"({"file_path":"/w/a","edits":[{"old_string":"a","new_string":"b"},{"old_string":"c","new_string":"d"}]})",
         "/w/a",
         {{"edits[0].new_string", "b"}, {"edits[0].old_string", "a"}, {"edits[1].new_string", "d"},
          {"edits[1].old_string", "c"}}},
        {"a notebook cell's source", "NotebookEdit",
         R"({"notebook_path":"/w/n.ipynb","new_source":"import os","cell_id":"c1"})", "",
         {{"cell_id", "c1"}, {"new_source", "import os"}, {"notebook_path", "/w/n.ipynb"}}},
        {"empty, null and numbered values", "mcp__x__y", R"({"url":"https://x","o":{},"l":[],"n":null,"f":1.5})",
         "https://x", {{"f", "1.5"}, {"l", "[]"}, {"n", "null"}, {"o", "{}"}}},
        {"an input that is no object", "mcp__x__y", R"("drop it")", "", {{"(input)", "drop it"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ticket = ticketFor(std::string(R"({"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":")") +
                                c.tool + R"(","tool_input":)" + c.input + "}");
        ASSERT_TRUE(ticket);
        EXPECT_EQ(ticket->summary, c.summary);
        EXPECT_EQ(ticket->fields, c.fields);
        EXPECT_FALSE(ticket->cut);
    }
}

// Each field reads one way only: a list by its elements' places, never
// joined into a line that loses where each ends, and a key that could read
// as a path (or as anything but itself) written as a JSON string.
TEST(ClaudeCodeProvider, FieldsReadOneWayOnly) {
    struct Case {
        const char* name;
        const char* input;
        std::string summary;
        std::vector<CallField> fields;
    };
    const Case cases[] = {
        {"a command given as a list", R"({"command":["rm","-rf","a b"]})", "",
         {{"command[0]", "rm"}, {"command[1]", "-rf"}, {"command[2]", "a b"}}},
        {"a list where a main text would be, and a main text after it", R"({"command":["ls"],"path":"/w"})", "/w",
         {{"command[0]", "ls"}}},
        {"a dotted key", R"({"a.b":1})", "", {{R"("a.b")", "1"}}},
        {"a nested key", R"({"a":{"b":1}})", "", {{"a.b", "1"}}},
        {"a dotted key inside an object", R"({"a":{"b.c":1}})", "", {{R"(a."b.c")", "1"}}},
        {"a key that reads as an index", R"({"a[0]":1,"a":[1]})", "", {{"a[0]", "1"}, {R"("a[0]")", "1"}}},
        {"keys with a bracket, a quote, a blank, a colon or nothing",
         R"({"a]":1,"say \"hi\"":2,"a b":3,"sql: x":4,"":5})", "",
         {{R"("")", "5"}, {R"("a b")", "3"}, {R"("a]")", "1"}, {R"("say \"hi\"")", "2"}, {R"("sql: x")", "4"}}},
        {"a key of other letters", R"({"café":1})", "", {{"\"caf\u00e9\"", "1"}}},
        {"ordinary keys stay as they are", R"({"file_path":"/w/a","edits":[{"old_string":"a"}],"Max-Count":2})", "/w/a",
         {{"Max-Count", "2"}, {"edits[0].old_string", "a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ticket = ticketFor(std::string(R"({"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":"mcp__x__y","tool_input":)") +
                                c.input + "}");
        ASSERT_TRUE(ticket);
        EXPECT_EQ(ticket->summary, c.summary);
        EXPECT_EQ(ticket->fields, c.fields);
        EXPECT_FALSE(ticket->cut);
    }
}

// A text value reads as a text only: one that could pass for a number,
// true, false, null, JSON or no value at all, or for a look-alike of one,
// is quoted, so the call lines of "5" and of 5 differ.
TEST(ClaudeCodeProvider, TextValuesThatCouldReadAsAnotherKindOfValueAreQuoted) {
    struct Case {
        const char* name;
        Json value;
        std::string shown;
    };
    const Case cases[] = {
        {"a number", 5, "5"},
        {"a text of a number", "5", R"("5")"},
        {"a boolean", false, "false"},
        {"a text of a boolean", "false", R"("false")"},
        {"null", nullptr, "null"},
        {"a text of null", "null", R"("null")"},
        {"an empty list", Json::array(), "[]"},
        {"a text of an empty list", "[]", R"("[]")"},
        {"a text of an object", R"({"a":1})", R"("{\"a\":1}")"},
        {"a quoted text", R"("hi")", R"("\"hi\"")"},
        {"an empty text", "", R"("")"},
        {"blanks only", " \u2800", "\" \u2800\""},
        {"a number between spaces", " 5\n", R"(" 5\n")"},
        {"numbers as people write them", "+05.", R"("+05.")"},
        {"an exponent", "1E3", R"("1E3")"},
        {"a hexadecimal number", "0x1F", R"("0x1F")"},
        {"not a number", "NaN", R"("NaN")"},
        {"a boolean in capitals", "True", R"("True")"},
        {"a Cyrillic e in true", "tru\u0435", "\"tru\u0435\""},
        {"a letter l and a capital O for 10", "lO", R"("lO")"},
        {"a full-width digit", "\uFF15", "\"\uFF15\""},
        {"a Braille blank after a number", "5\u2800", "\"5\u2800\""},
        {"curly quotes", "\u201C5\u201D", "\"\u201C5\u201D\""},
        {"words", "List files", "List files"},
        {"a word that starts like a literal", "nullable", "nullable"},
        {"a version", "v1.2.3", "v1.2.3"},
        {"a number and a word", "5 files", "5 files"},
        {"a bracket that starts a title", "[WIP] fix", "[WIP] fix"},
        {"a hidden character before a number", "\u200B5", "\u200B5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookInput input = hookInput(OrviaJSON::encode(Json{{"hook_event_name", "PermissionRequest"},
                                                           {"session_id", "s1"},
                                                           {"tool_name", "mcp__x__y"},
                                                           {"tool_input", {{"dry_run", c.value}, {"edits", {{{"n", c.value}}}}}}},
                                                      false));
        auto ticket = provider.approvalRequest(input, provider.normalize(input));
        ASSERT_TRUE(ticket);
        EXPECT_EQ(ticket->callLines(), (std::vector<std::string>{"dry_run: " + c.shown, "edits[0].n: " + c.shown}));
        EXPECT_FALSE(ticket->cut);
    }
    // An input that is no object reads by the same rule.
    auto ticket = ticketFor(R"({"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":"mcp__x__y","tool_input":"5"})");
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->callLines(), std::vector<std::string>{R"((input): "5")"});
}

// Whatever is cut to fit ends in "…" and marks the ticket, so that no
// channel offers it for approval; a ticket is cut nowhere else, and always
// names the rule it was written by.
TEST(ClaudeCodeProvider, EveryCutMarksTheTicket) {
    const std::string longName = "mcp__srv__" + std::string(4216, 'n'); // 4,226 bytes
    const std::string longText(20000, 'x');
    struct Case {
        const char* name;
        std::string tool;
        Json input;
        bool cut;
    };
    const Case cases[] = {
        {"a tool name too long", longName, Json{{"command", "ls"}}, true},
        {"a tool name that just fits", std::string(4096, 'n'), Json{{"command", "ls"}}, false},
        {"a main text too long", "Bash", Json{{"command", longText}}, true},
        {"a field name too long", "mcp__x__y", Json{{longText, "v"}}, true},
        {"a field value too long", "mcp__x__y", Json{{"sql", longText}}, true},
        {"a question too long", "AskUserQuestion",
         Json{{"questions", Json::array({{{"question", std::string(70000, 'q')}, {"options", Json::array({{{"label", "a"}}})}}})}},
         true},
        {"a short question", "AskUserQuestion",
         Json{{"questions", Json::array({{{"question", "Which?"}, {"options", Json::array({{{"label", "a"}}})}}})}}, false},
        {"a short call", "Bash", Json{{"command", "ls"}, {"description", "List"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookInput input = hookInput(OrviaJSON::encode(
            Json{{"hook_event_name", "PermissionRequest"}, {"session_id", "s1"}, {"tool_name", c.tool}, {"tool_input", c.input}},
            false));
        auto ticket = provider.approvalRequest(input, provider.normalize(input));
        ASSERT_TRUE(ticket);
        EXPECT_EQ(ticket->cut, c.cut);
        EXPECT_EQ(ticket->form, ApprovalTicket::currentForm);
        EXPECT_EQ(ticket->showsCallWhole(), !c.cut);
        std::vector<std::string> texts{ticket->toolName, ticket->summary};
        for (const auto& field : ticket->fields) texts.insert(texts.end(), {field.name, field.value});
        for (const auto& question : ticket->questions.value_or(std::vector<AgentQuestion>{})) texts.push_back(question.question);
        const bool marked = std::any_of(texts.begin(), texts.end(),
                                        [](const std::string& text) { return text.ends_with("\u2026"); });
        EXPECT_EQ(marked, c.cut);
    }
    HookInput input = hookInput(OrviaJSON::encode(
        Json{{"hook_event_name", "PermissionRequest"}, {"session_id", "s1"}, {"tool_name", longName}}, false));
    auto ticket = provider.approvalRequest(input, provider.normalize(input));
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->toolName, longName.substr(0, 4096) + "\u2026");
}

// A request too long for the service's line still reaches it: the ticket
// keeps no more than a phone could show whole, and is marked cut.
TEST(ClaudeCodeProvider, ATicketTooLongForTheLineIsCutAndMarked) {
    std::string lines;
    while (lines.size() < (3u << 20)) lines += "echo \"step " + std::to_string(lines.size()) + "\"\n";
    Json manyFields = Json::object();
    for (int i = 0; i < 100000; ++i) manyFields["k" + std::to_string(i)] = "";
    Json question{{"question", std::string(40000, 'q')},
                  {"options", Json::array({{{"label", std::string(40000, 'a')}}, {{"label", "b"}}})}};
    struct Case {
        const char* name;
        const char* tool;
        Json input;
    };
    const Case cases[] = {
        {"a command of three megabytes in short lines", "Bash", Json{{"command", lines}}},
        {"a field of three megabytes", "mcp__db__query", Json{{"sql", lines}}},
        {"a hundred thousand empty fields", "mcp__db__query", manyFields},
        {"questions longer than any phone shows", "AskUserQuestion",
         Json{{"questions", Json::array({question, question, question})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json payload{{"hook_event_name", "PermissionRequest"}, {"session_id", "s1"}, {"tool_name", c.tool},
                     {"tool_input", c.input}};
        HookInput input = hookInput(OrviaJSON::encode(payload, false));
        auto events = provider.normalize(input);
        auto ticket = provider.approvalRequest(input, events);
        ASSERT_TRUE(ticket);
        EXPECT_TRUE(ticket->cut);
        const std::string encoded = OrviaJSON::encode(toJSON(*ticket), false);
        EXPECT_LT(encoded.size(), 1u << 20);
        EXPECT_GT(encoded.size(), 16u << 10) << "keeps what a phone could show";
    }
}

TEST(ClaudeCodeProvider, TicketIdsAreFresh) {
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        auto ticket = ticketFor(R"({"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":"Bash"})");
        ASSERT_TRUE(ticket);
        EXPECT_TRUE(isTicketID(ticket->id)) << ticket->id;
        ids.insert(ticket->id);
    }
    EXPECT_EQ(ids.size(), 50u);
}

TEST(ClaudeCodeProvider, WhenThereIsNoTicket) {
    HookInput input = hookInput(R"({"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":"Bash"})");
    EXPECT_EQ(provider.approvalRequest(input, {}), std::nullopt);
    EXPECT_EQ(provider.approvalRequest(input, {event(Kind::toolStarted), event(Kind::permissionRequested)}), std::nullopt);
    EXPECT_EQ(ticketFor(R"({"hook_event_name":"PreToolUse","session_id":"s1","tool_name":"Bash"})"), std::nullopt);
}

TEST(ClaudeCodeProvider, TicketToolNameFallbacks) {
    // No tool anywhere.
    auto bare = ticketFor(R"({"hook_event_name":"PermissionRequest","session_id":"s1"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->toolName, "a tool");
    EXPECT_EQ(bare->summary, "");
    EXPECT_EQ(bare->cwd, std::nullopt);

    // The event's tool comes first; the payload's tool name fills in for an
    // event without one.
    HookInput input = hookInput(R"({"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":"Read"})");
    auto fromPayload = provider.approvalRequest(input, {event(Kind::permissionRequested)});
    ASSERT_TRUE(fromPayload);
    EXPECT_EQ(fromPayload->toolName, "Read");
    auto fromEvent = provider.approvalRequest(input, {event(Kind::permissionRequested, ToolCall{"Write", "1", true, "/x"})});
    ASSERT_TRUE(fromEvent);
    EXPECT_EQ(fromEvent->toolName, "Write");
    EXPECT_EQ(fromEvent->summary, "/x");
    EXPECT_TRUE(fromEvent->cut) << "an event's summary is a part of the call at most";

    // An unreadable payload only costs the payload's details.
    auto unparsable = provider.approvalRequest(hookInput("not json"), {event(Kind::permissionRequested)});
    ASSERT_TRUE(unparsable);
    EXPECT_EQ(unparsable->toolName, "a tool");
}

TEST(ClaudeCodeProvider, QuestionTickets) {
    auto ticket = ticketFor(R"({"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":"AskUserQuestion",
        "tool_input":{"questions":[
            {"question":"Which database?","header":"DB","multiSelect":true,
             "options":[{"label":"Postgres","description":"server"},{"label":"SQLite"},{"description":"no label"}]},
            {"question":"Skipped, no options"}]}})");
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->toolName, "AskUserQuestion");
    ASSERT_TRUE(ticket->isQuestion());
    const std::vector<AgentQuestion> expected{
        {"Which database?", "DB", {{"Postgres", "server"}, {"SQLite", std::nullopt}}, true}};
    EXPECT_EQ(ticket->questions, expected);

    auto unusable = ticketFor(R"({"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":"AskUserQuestion",
        "tool_input":{"questions":[{"question":"No options"}]}})");
    ASSERT_TRUE(unusable);
    EXPECT_EQ(unusable->questions, std::nullopt);

    // Questions only come from the question tool.
    auto otherTool = ticketFor(R"({"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":"Bash",
        "tool_input":{"questions":[{"question":"Q","options":[{"label":"A"}]}]}})");
    ASSERT_TRUE(otherTool);
    EXPECT_EQ(otherTool->questions, std::nullopt);
}

TEST(ClaudeCodeProvider, QuestionsFromToolInput) {
    using Questions = std::optional<std::vector<AgentQuestion>>;
    struct Case {
        const char* input; // nullptr: no input
        Questions expected;
    };
    const Case cases[] = {
        {nullptr, std::nullopt},
        {R"("text")", std::nullopt},
        {R"({"questions":"Q"})", std::nullopt},
        {R"({"questions":[]})", std::nullopt},
        {R"({"questions":[{"question":"Q","options":[{"label":"A"}]},5]})", std::nullopt},
        {R"({"questions":[{"question":"Q","options":[]}]})", std::nullopt},
        {R"({"questions":[{"question":"Q","options":[{"label":"A"},"B"]}]})", std::nullopt},
        {R"({"questions":[{"question":5,"options":[{"label":"A"}]}]})", std::nullopt},
        {R"({"questions":[{"question":"","options":[{"label":"A"}]}]})", Questions{{{"", std::nullopt, {{"A", std::nullopt}}, false}}}},
        {R"({"questions":[{"question":"Q","header":7,"multiSelect":"true","options":[{"label":"A","description":3}]}]})",
         Questions{{{"Q", std::nullopt, {{"A", std::nullopt}}, false}}}},
        {R"({"questions":[{"question":"Q","options":[{"label":1},{"description":"d"}]}]})",
         Questions{{{"Q", std::nullopt, {}, false}}}},
        {R"({"questions":[{"question":"One","options":[{"label":"A"}]},{"question":"Two","multiSelect":false,"options":[{"label":"B"}]}]})",
         Questions{{{"One", std::nullopt, {{"A", std::nullopt}}, false}, {"Two", std::nullopt, {{"B", std::nullopt}}, false}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input ? c.input : "no input");
        std::optional<Json> input;
        if (c.input) input = Json::parse(c.input);
        EXPECT_EQ(ClaudeCodeProvider::questions(input), c.expected);
    }
}

TEST(ClaudeCodeProvider, ApprovalOutputsAreByteExact) {
    struct Case {
        ApprovalDecision decision;
        std::optional<std::string> reason;
        HookOutput expected;
    };
    const Case cases[] = {
        {ApprovalDecision::allow, std::nullopt, {allowText, 0}},
        {ApprovalDecision::allow, "ignored", {allowText, 0}},
        {ApprovalDecision::deny, std::nullopt,
         {R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"Denied remotely via Orvia."},"hookEventName":"PermissionRequest"}})", 0}},
        {ApprovalDecision::deny, "not now",
         {R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"not now"},"hookEventName":"PermissionRequest"}})", 0}},
        {ApprovalDecision::deny, "say \"no\"\n to /tmp \xC3\xA9",
         {"{\"hookSpecificOutput\":{\"decision\":{\"behavior\":\"deny\",\"message\":\"say \\\"no\\\"\\n to /tmp \xC3\xA9\"},"
          "\"hookEventName\":\"PermissionRequest\"}}",
          0}},
        {ApprovalDecision::deny, "", {R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":""},"hookEventName":"PermissionRequest"}})", 0}},
        {ApprovalDecision::noDecision, "whatever", HookOutput::passThrough()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.decision)) + " " + c.reason.value_or("<none>"));
        EXPECT_EQ(provider.approvalOutput(c.decision, c.reason), c.expected);
    }
}

TEST(ClaudeCodeProvider, AnswersOutput) {
    const std::map<std::string, std::string> answers{{"Which?", "A"}, {"Why?", "because"}};
    struct Case {
        const char* payload;
        HookOutput expected;
    };
    const Case cases[] = {
        {R"({"hook_event_name":"PermissionRequest","session_id":"s","tool_name":"AskUserQuestion",
             "tool_input":{"questions":[{"question":"Which?"}],"answers":{"old":"x"},"zeta":1}})",
         {R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"answers":{"Which?":"A","Why?":"because"},"questions":[{"question":"Which?"}],"zeta":1}},"hookEventName":"PermissionRequest"}})",
          0}},
        {R"({"hook_event_name":"PermissionRequest","session_id":"s","tool_input":{}})",
         {R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"answers":{"Which?":"A","Why?":"because"}}},"hookEventName":"PermissionRequest"}})",
          0}},
        {R"({"hook_event_name":"PermissionRequest","session_id":"s","tool_name":"AskUserQuestion"})", HookOutput::passThrough()},
        {R"({"hook_event_name":"PermissionRequest","session_id":"s","tool_input":null})", HookOutput::passThrough()},
        {R"({"hook_event_name":"PermissionRequest","session_id":"s","tool_input":["Which?"]})", HookOutput::passThrough()},
        {R"({"session_id":"s","tool_input":{}})", HookOutput::passThrough()},
        {"garbage", HookOutput::passThrough()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(provider.answersOutput(answers, hookInput(c.payload)), c.expected);
    }
}

TEST(ClaudeCodeProvider, Description) {
    EXPECT_EQ(provider.kind(), AgentKind::claude());
    EXPECT_EQ(provider.displayName(), "Claude Code");
    EXPECT_EQ(provider.processNames(), std::vector<std::string>{"claude"});
    EXPECT_EQ(provider.capabilities().rawValue, 7);
    EXPECT_EQ(provider.resumeCommand("s-1", "/w"), "cd -- '/w' && claude --resume='s-1'");

    HookIntegration integration = provider.integration("/home/u", "/opt/orvia hook");
    EXPECT_EQ(integration.agent, AgentKind::claude());
    EXPECT_EQ(integration.file, "/home/u/.claude/settings.json");
    EXPECT_EQ(integration.agentHome, "/home/u/.claude");
    EXPECT_EQ(integration.command, "/opt/orvia hook --agent claude");
    EXPECT_EQ(integration.marker(), "hook --agent claude");
    EXPECT_FALSE(integration.postInstall);
    const std::vector<HookEventSpec> events{
        {"SessionStart", 10}, {"UserPromptSubmit", 10}, {"PreToolUse", 10},   {"PostToolUse", 10}, {"Notification", 10},
        {"PermissionRequest", 900}, {"SubagentStop", 10}, {"PreCompact", 10}, {"Stop", 10},        {"SessionEnd", 10},
    };
    EXPECT_EQ(integration.events, events);
}
