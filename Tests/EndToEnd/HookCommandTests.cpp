#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "EndToEnd/FakeService.hpp"
#include "EndToEnd/TestHome.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaCore/ApprovalTicket.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaKit/OrviaPaths.hpp"

using namespace orvia;
using namespace orvia::testing;
namespace fs = std::filesystem;

namespace {

using std::chrono::system_clock;

/// A hook run: the payload goes in, the fake service answers, and the
/// request it got and the hook's own outcome come back.
struct HookRun {
    ChildResult result;
    std::vector<std::string> requests;
    system_clock::time_point before;
    system_clock::time_point after;
};

HookRun runHook(const TestHome& home, FakeService* service, const std::string& kind, const std::string& payload,
                const std::map<std::string, std::string>& extraEnvironment = {}) {
    HookRun run;
    run.before = system_clock::now();
    run.result = runTool({"hook", "--agent", kind}, home.environment(extraEnvironment), payload);
    run.after = system_clock::now();
    if (service) run.requests = service->requests();
    return run;
}

/// Checks that `request`'s first event carries a time between the run's
/// start and end (whole seconds) and returns that time's text, so that the
/// rest of the line can be compared byte for byte.
std::string timestampOf(const std::string& request, const HookRun& run) {
    const Json json = OrviaJSON::parse(request);
    const std::string text = json["hook"]["events"][0]["timestamp"].get<std::string>();
    const auto stamp = parseISODate(text);
    EXPECT_TRUE(stamp) << text;
    if (stamp) {
        EXPECT_GE(*stamp, std::chrono::floor<std::chrono::seconds>(run.before));
        EXPECT_LE(*stamp, run.after);
    }
    return text;
}

void expectPassThrough(const ChildResult& result) {
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
}

std::string replace(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

const std::string permissionPayload =
    R"({"hook_event_name":"PermissionRequest","session_id":"s2","cwd":"/w","tool_name":"Bash","tool_input":{"command":"rm -rf build"}})";

} // namespace

TEST(HookCommand, SendsEachAgentsEventAsOneHookRequest) {
    struct Case {
        const char* name;
        std::string kind;
        std::string payload;
        std::map<std::string, std::string> environment;
        std::string request; // PID and TIME stand for the values of the run
    };
    const std::string pid = std::to_string(::getpid());
    const std::vector<Case> cases{
        {"Codex prompt",
         "codex",
         R"({"hook_event_name":"UserPromptSubmit","session_id":"c1","cwd":"/p","prompt":"hi"})",
         {},
         R"({"hook":{"events":[{"agent":"codex","cwd":"/p","kind":"promptSubmitted","pid":PID,"sessionID":"c1","timestamp":"TIME"}]}})"},
        {"Grok stop with its session in the environment",
         "grok",
         R"({"hook_event_name":"Stop","message":"done"})",
         {{"GROK_SESSION_ID", "g7"}},
         R"({"hook":{"events":[{"agent":"grok","kind":"turnStopped","message":"done","pid":PID,"sessionID":"g7","timestamp":"TIME"}]}})"},
        {"Grok running the entry of another agent",
         "claude",
         R"({"hookEventName":"SessionStart","sessionId":"g8"})",
         {{"GROK_HOOK_EVENT", ""}},
         R"({"hook":{"events":[{"agent":"grok","kind":"sessionStarted","pid":PID,"sessionID":"g8","timestamp":"TIME"}]}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome home;
        FakeService service(home.path());
        auto run = runHook(home, &service, c.kind, c.payload, c.environment);
        expectPassThrough(run.result);
        ASSERT_EQ(run.requests.size(), 1u);
        // This test process is the nearest ancestor that is not a shell.
        EXPECT_EQ(run.requests[0], replace(replace(c.request, "PID", pid), "TIME", timestampOf(run.requests[0], run)));
    }
}

TEST(HookCommand, ReadsPayloadsWithALoneSurrogateForEveryAgent) {
    // What JavaScript writes for a string cut inside an emoji.
    for (const std::string kind : {"claude", "codex", "grok"}) {
        SCOPED_TRACE(kind);
        TestHome home;
        FakeService service(home.path());
        auto run = runHook(home, &service, kind,
                           R"({"hook_event_name":"Stop","session_id":"s1","last_assistant_message":"done \ud83d \udc00"})");
        expectPassThrough(run.result);
        ASSERT_EQ(run.requests.size(), 1u);
        const Json event = OrviaJSON::parse(run.requests[0])["hook"]["events"][0];
        EXPECT_EQ(event["kind"], "turnStopped");
        EXPECT_EQ(event["message"], "done \uFFFD \uFFFD");
    }

    // A permission request still reaches the service with its ticket.
    TestHome home;
    FakeService service(home.path());
    service.answerWith(R"({"approval":{"_0":"noDecision"}})");
    auto run = runHook(home, &service, "claude",
                       R"({"hook_event_name":"PermissionRequest","session_id":"s2","tool_name":"Bash",)"
                       R"("tool_input":{"command":"echo \ud83d"}})");
    expectPassThrough(run.result);
    ASSERT_EQ(run.requests.size(), 1u);
    EXPECT_EQ(OrviaJSON::parse(run.requests[0])["hook"]["approval"]["summary"], "echo \uFFFD");
}

TEST(HookCommand, FindsTheAgentProcessAboveItsShell) {
    TestHome home;
    FakeService service(home.path());
    // A shell under the agent's name stands for the agent that runs its hook through a shell.
    const fs::path agent = home.path() / "claude";
    fs::copy_file("/bin/sh", agent);
    fs::permissions(agent, fs::perms::owner_all);
    const std::string payload =
        R"({"hook_event_name":"PreToolUse","session_id":"s1","cwd":"/w","tool_name":"Bash","tool_input":{"command":"ls"},"transcript_path":"/t.jsonl"})";

    auto before = system_clock::now();
    // "; exit" keeps the shell from replacing itself with the tool.
    auto result = runChild({agent.string(), "-c", "echo $$ >&2; " + toolPath() + " hook --agent claude; exit $?"},
                           home.environment(), payload);
    HookRun run{result, service.requests(), before, system_clock::now()};
    expectPassThrough(run.result);
    ASSERT_EQ(run.requests.size(), 1u);
    const std::string agentPID = result.err.substr(0, result.err.find('\n'));
    EXPECT_EQ(run.requests[0],
              R"({"hook":{"events":[{"agent":"claude","cwd":"/w","kind":"toolStarted","pid":)" + agentPID +
                  R"(,"sessionID":"s1","timestamp":")" + timestampOf(run.requests[0], run) +
                  R"(","tool":{"isFileWrite":false,"name":"Bash","signature":"772bb72a1aca9b7f","summary":"ls"},"transcriptPath":"/t.jsonl"}]}})");
}

TEST(HookCommand, SendsAPermissionRequestWithItsTicket) {
    TestHome home;
    FakeService service(home.path());
    service.answerWith(R"({"approval":{"_0":"noDecision"}})");
    auto run = runHook(home, &service, "claude", permissionPayload);
    expectPassThrough(run.result);
    ASSERT_EQ(run.requests.size(), 1u);
    const Json request = OrviaJSON::parse(run.requests[0]);
    const std::string id = request["hook"]["approval"]["id"].get<std::string>();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{10}"))) << id;
    // Made while the hook ran, to the fraction of a second.
    const Json created = request["hook"]["approval"]["createdAt"];
    ASSERT_TRUE(created.is_number()) << created.dump();
    EXPECT_GE(dateFromSeconds(created.get<double>()), run.before - std::chrono::milliseconds(1));
    EXPECT_LE(dateFromSeconds(created.get<double>()), run.after + std::chrono::milliseconds(1));
    EXPECT_EQ(run.requests[0],
              R"({"hook":{"approval":{"createdAt":)" + created.dump() + R"(,"cwd":"/w","form":)" + std::to_string(ApprovalTicket::currentForm) + R"(,"id":")" + id +
                  R"(","run":{"agent":"claude","session":"s2"},"summary":"rm -rf build","toolName":"Bash"},"events":[{"agent":"claude","cwd":"/w","kind":"permissionRequested","pid":)" +
                  std::to_string(::getpid()) + R"(,"sessionID":"s2","timestamp":")" + timestampOf(run.requests[0], run) +
                  R"(","tool":{"isFileWrite":false,"name":"Bash","signature":"705e77bdb97655d8","summary":"rm -rf build"}}]}})");
}

TEST(HookCommand, AnswersTheAgentExactlyAsTheServiceDecided) {
    const std::string questionPayload =
        R"({"hook_event_name":"PermissionRequest","session_id":"s3","tool_name":"AskUserQuestion","tool_input":{"answers":{"old":"x"},"questions":[{"question":"Pick?","options":[{"label":"A"},{"label":"B"}]}]}})";
    struct Case {
        const char* name;
        std::string payload;
        std::string reply;
        std::string output;
    };
    const std::vector<Case> cases{
        {"allow", permissionPayload, R"({"approval":{"_0":"allow"}})",
         R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"},
        {"deny", permissionPayload, R"({"approval":{"_0":"deny"}})",
         R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"Denied remotely via Orvia."},"hookEventName":"PermissionRequest"}})"},
        {"deny with the service's words", permissionPayload, R"({"approval":{"_0":"deny","reason":"Denied in Orvia."}})",
         R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"Denied in Orvia."},"hookEventName":"PermissionRequest"}})"},
        {"no decision", permissionPayload, R"({"approval":{"_0":"noDecision"}})", ""},
        {"answers", questionPayload, R"({"answers":{"_0":{"Pick?":"B"}}})",
         R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"answers":{"Pick?":"B"},"questions":[{"options":[{"label":"A"},{"label":"B"}],"question":"Pick?"}]}},"hookEventName":"PermissionRequest"}})"},
        {"ok", permissionPayload, R"({"ok":{}})", ""},
        {"some other reply", permissionPayload, R"({"text":{"_0":"hello"}})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome home;
        FakeService service(home.path());
        service.answerWith(c.reply);
        auto run = runHook(home, &service, "claude", c.payload);
        EXPECT_EQ(run.requests.size(), 1u);
        EXPECT_FALSE(run.result.timedOut);
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.out, c.output); // byte for byte: no line break added
    }
}

TEST(HookCommand, PassesTheAgentThroughOnEveryFailure) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string payload;
        std::optional<std::string> reply; // absent: no service listens
        bool sends;
    };
    const std::string event = R"({"hook_event_name":"Stop","session_id":"s1"})";
    const std::vector<Case> cases{
        {"no service", {"--agent", "claude"}, permissionPayload, std::nullopt, false},
        {"error reply", {"--agent", "claude"}, permissionPayload, R"({"error":{"_0":"bad request"}})", true},
        {"broken reply", {"--agent", "claude"}, permissionPayload, "{\"approval\":", true},
        {"reply naming no case", {"--agent", "claude"}, permissionPayload, R"({"maybe":{}})", true},
        {"payload not JSON", {"--agent", "claude"}, "not json", R"({"ok":{}})", false},
        {"payload not an object", {"--agent", "claude"}, "[1]", R"({"ok":{}})", false},
        {"empty payload", {"--agent", "claude"}, "", R"({"ok":{}})", false},
        {"event of no interest", {"--agent", "claude"}, R"({"hook_event_name":"Whatever","session_id":"s1"})", R"({"ok":{}})", false},
        {"unknown agent", {"--agent", "other"}, event, R"({"ok":{}})", false},
        {"no agent named", {}, event, R"({"ok":{}})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome home;
        std::optional<FakeService> service;
        if (c.reply) {
            service.emplace(home.path());
            service->answerWith(*c.reply);
        }
        std::vector<std::string> arguments{"hook"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        auto result = runTool(arguments, home.environment(), c.payload);
        expectPassThrough(result);
        EXPECT_EQ(result.err, "");
        if (service) {
            EXPECT_EQ(service->requests().size(), c.sends ? 1u : 0u);
        }
    }
}

TEST(HookCommand, WithoutAServiceLeavesTheUsersFoldersAsTheyAre) {
    const auto everything = [](const fs::path& root) {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::recursive_directory_iterator(root)) entries.push_back(entry.path());
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    for (bool socketFolderExists : {false, true}) {
        SCOPED_TRACE(socketFolderExists ? "socket folder left by a stopped service" : "no socket folder");
        TestHome home;
        if (socketFolderExists) OrviaPaths::daemonSocket(OrviaPaths::UserDirs::inside(home.path()));
        const auto before = everything(home.path());
        auto result = runTool({"hook", "--agent", "claude"}, home.environment(), permissionPayload);
        expectPassThrough(result);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(everything(home.path()), before);
    }
}

TEST(HookCommand, GrokRunningAnotherAgentsEntrySendsNothingWhileItsOwnFileExists) {
    TestHome home;
    home.write(".grok/hooks/orvia.json", "{}");
    FakeService service(home.path());
    auto run = runHook(home, &service, "claude", R"({"hook_event_name":"Stop","session_id":"s1"})",
                       {{"GROK_HOOK_EVENT", "Stop"}});
    expectPassThrough(run.result);
    EXPECT_TRUE(run.requests.empty());

    // Its own entry still reports.
    auto own = runHook(home, &service, "grok", R"({"hook_event_name":"Stop","session_id":"s1"})", {{"GROK_HOOK_EVENT", "Stop"}});
    expectPassThrough(own.result);
    EXPECT_EQ(own.requests.size(), 1u);
}

// A payload past the bound is read to its end unkept (the agent's write
// never fails) and the agent passed through; one just within it is reported.
TEST(HookCommand, APayloadPastTheBoundIsReadAwayAndPassedThrough) {
    const std::string head = R"({"hook_event_name":"Stop","session_id":"s1","last_assistant_message":")";
    const std::string tail = R"("})";
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t requests;
    };
    const Case cases[] = {
        {"within the bound", 1u << 20, 1},
        {"past the bound", (64u << 20) + 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome home;
        FakeService service(home.path());
        const std::string payload = head + std::string(c.size - head.size() - tail.size(), 'x') + tail;
        auto result = runTool({"hook", "--agent", "claude"}, home.environment(), payload);
        expectPassThrough(result);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(service.requests().size(), c.requests);
    }
}

TEST(HookCommand, GivesUpOnASilentServiceWithinAFewSeconds) {
    TestHome home;
    FakeService service(home.path());
    service.answerWith(std::nullopt);
    auto run = runHook(home, &service, "codex", R"({"hook_event_name":"Stop","session_id":"c1"})");
    expectPassThrough(run.result);
    EXPECT_EQ(run.requests.size(), 1u);
    EXPECT_GE(run.result.elapsed, std::chrono::milliseconds(4500));
    EXPECT_LT(run.result.elapsed, std::chrono::milliseconds(8000));
}

TEST(HookCommand, GivesUpOnAnAgentThatNeverEndsItsPayload) {
    TestHome home;
    FakeService service(home.path());
    auto result = runChild({toolPath(), "hook", "--agent", "claude"}, home.environment(), R"({"hook_event_name":)", {},
                           /*keepInputOpen=*/true);
    expectPassThrough(result);
    EXPECT_LT(result.elapsed, std::chrono::milliseconds(8000));
    EXPECT_TRUE(service.requests().empty());
}

TEST(HookCommand, WaitsLongerForTheAnswerToATicket) {
    TestHome home;
    FakeService service(home.path());
    // Later than an event's time-out, as an answer from the phone would be.
    service.answerWith(R"({"approval":{"_0":"allow"}})", std::chrono::milliseconds(6500));
    auto run = runHook(home, &service, "claude", permissionPayload);
    EXPECT_FALSE(run.result.timedOut);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.out, R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})");
}

TEST(HookCommand, APathWithShellCharactersRunsAsItStands) {
    // A home whose name would run commands if the hook command left it unquoted.
    TestHome home("a;touch${IFS}x;`touch${IFS}y`'b'");
    const fs::path installed = home.path() / ".orvia/bin/orvia";
    fs::create_directories(installed.parent_path());
    fs::copy_file(toolPath(), installed);
    fs::permissions(installed, fs::perms::owner_all);

    auto install = runTool({"install", "claude"}, home.environment());
    ASSERT_EQ(install.status, 0) << install.err;
    const Json settings = OrviaJSON::parse(readFile(home.path() / ".claude/settings.json"));
    const std::string command = settings["hooks"]["Stop"][0]["hooks"][0]["command"].get<std::string>();
    EXPECT_EQ(command, "'" + replace(installed.string(), "'", "'\\''") + "' hook --agent claude");

    // The agent hands the command to a shell: the installed tool must run, and nothing else.
    FakeService service(home.path());
    const fs::path workDirectory = home.path().parent_path();
    auto result = runChild({"/bin/sh", "-c", command}, home.environment(), R"({"hook_event_name":"Stop","session_id":"s9"})",
                           workDirectory);
    expectPassThrough(result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_FALSE(fs::exists(workDirectory / "x"));
    EXPECT_FALSE(fs::exists(workDirectory / "y"));
}
