#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "EndToEnd/TestHome.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaCore/OrviaJSON.hpp"

using namespace orvia;
using namespace orvia::testing;
namespace fs = std::filesystem;

namespace {

struct EventTimeout {
    const char* event;
    int timeout;
};

const std::vector<EventTimeout> claudeEvents{
    {"SessionStart", 10}, {"UserPromptSubmit", 10}, {"PreToolUse", 10}, {"PostToolUse", 10}, {"Notification", 10},
    {"PermissionRequest", 900}, {"SubagentStop", 10}, {"PreCompact", 10}, {"Stop", 10}, {"SessionEnd", 10},
};
const std::vector<EventTimeout> codexEvents{
    {"SessionStart", 10}, {"UserPromptSubmit", 10}, {"PreToolUse", 10}, {"PostToolUse", 10},
    {"Stop", 10},         {"Interrupt", 3},         {"SessionEnd", 3},
};

const std::string codexTrustLine =
    "Codex runs new or changed hooks only after you trust them in Codex: when Codex shows \"Hooks need review\", "
    "choose \"Trust all and continue\", or trust them with /hooks.\n";

const std::string claudeSettings = R"({
  "model": "opus",
  "hooks": {
    "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "my-guard"}]}]
  }
})";

/// `document` with one group per event appended, running `command`.
Json withSystemEntries(Json document, const std::vector<EventTimeout>& events, const std::string& command) {
    for (const auto& [event, timeout] : events) {
        document["hooks"][event].push_back(
            {{"hooks", Json::array({{{"type", "command"}, {"command", command}, {"timeout", timeout}}})}});
    }
    return document;
}

Json parsed(const fs::path& file) {
    return OrviaJSON::parse(readFile(file));
}

/// A home with Claude Code (its settings holding the user's own keys and
/// hook) and Codex (a config without the hooks switch), but no Grok.
struct AgentHome : TestHome {
    AgentHome() {
        write(".claude/settings.json", claudeSettings);
        write(".codex/config.toml", "model = \"o3\"\n");
    }
    fs::path claudeFile() const { return path() / ".claude/settings.json"; }
    fs::path codexFile() const { return path() / ".codex/hooks.json"; }
    std::string command(const std::string& kind) const { return toolPath() + " hook --agent " + kind; }
};

} // namespace

TEST(InstallCommands, InstallAllConnectsEveryAgentPresentAndKeepsBackups) {
    AgentHome home;
    auto result = runTool({"install", "all"}, home.environment());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    EXPECT_EQ(parsed(home.claudeFile()), withSystemEntries(OrviaJSON::parse(claudeSettings), claudeEvents, home.command("claude")));
    EXPECT_EQ(readFile(home.path() / ".claude/settings.json.orvia-backup"), claudeSettings);

    EXPECT_EQ(parsed(home.codexFile()), withSystemEntries(Json::object(), codexEvents, home.command("codex")));
    EXPECT_FALSE(fs::exists(home.path() / ".codex/hooks.json.orvia-backup"));
    EXPECT_EQ(readFile(home.path() / ".codex/config.toml"), "model = \"o3\"\n\n[features]\nhooks = true\n");
    EXPECT_EQ(readFile(home.path() / ".codex/config.toml.orvia-backup"), "model = \"o3\"\n");

    EXPECT_FALSE(fs::exists(home.path() / ".grok"));
}

TEST(InstallCommands, ReinstallAndUninstallTouchOnlyTheSystemsEntries) {
    AgentHome home;
    ASSERT_EQ(runTool({"install", "claude"}, home.environment()).status, 0);
    const std::string installed = readFile(home.claudeFile());

    auto again = runTool({"install", "claude"}, home.environment());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(readFile(home.claudeFile()), installed);
    EXPECT_EQ(readFile(home.path() / ".claude/settings.json.orvia-backup"), installed);

    auto removed = runTool({"uninstall", "claude"}, home.environment());
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "Claude Code: hooks removed from " + home.claudeFile().string() + "\n");
    EXPECT_EQ(parsed(home.claudeFile()), OrviaJSON::parse(claudeSettings));
    EXPECT_EQ(readFile(home.path() / ".claude/settings.json.orvia-backup"), installed);

    // Removed already, or never installed: nothing to remove, nothing written.
    const std::string uninstalled = readFile(home.claudeFile());
    auto again2 = runTool({"uninstall", "claude"}, home.environment());
    EXPECT_EQ(again2.status, 0) << again2.err;
    EXPECT_EQ(again2.out, "Claude Code: no Orvia hooks in " + home.claudeFile().string() + "; nothing to remove\n");
    EXPECT_EQ(readFile(home.claudeFile()), uninstalled);
    EXPECT_EQ(readFile(home.path() / ".claude/settings.json.orvia-backup"), installed);
    auto none = runTool({"uninstall", "grok"}, home.environment());
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "Grok: no Orvia hooks in " + (home.path() / ".grok/hooks/orvia.json").string() +
                            "; nothing to remove\n");
    EXPECT_FALSE(fs::exists(home.path() / ".grok"));
}

// A backup that cannot be made (a read-only folder) stops the edit, and the
// error names both files in words.
TEST(InstallCommands, AFileErrorNamesItsFilesInWords) {
    if (::geteuid() == 0) GTEST_SKIP() << "needs an ordinary user: root writes in a read-only folder all the same";
    AgentHome home;
    const fs::path folder = home.path() / ".claude";
    home.write(".claude/settings.json", "{}");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    auto result = runTool({"install", "claude"}, home.environment());
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "orvia: cannot back up " + home.claudeFile().string() + " to " + home.claudeFile().string() +
                              ".orvia-backup: Permission denied\n");
    EXPECT_EQ(readFile(home.claudeFile()), "{}");
}

TEST(InstallCommands, InstallingOneAgentCreatesItsFolders) {
    TestHome home;
    auto result = runTool({"install", "grok"}, home.environment());
    ASSERT_EQ(result.status, 0) << result.err;
    const Json document = parsed(home.path() / ".grok/hooks/orvia.json");
    ASSERT_TRUE(document["hooks"].is_object());
    EXPECT_EQ(document["hooks"].size(), 12u);
    EXPECT_EQ(document["hooks"]["Stop"][0]["hooks"][0]["command"], toolPath() + " hook --agent grok");

    // Installing all connects what is there now, here Grok only.
    auto all = runTool({"install", "all"}, home.environment());
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_FALSE(fs::exists(home.path() / ".claude"));
}

TEST(InstallCommands, AFileThatCannotBeEditedIsLeftAsItIs) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string content;
        std::string error;
    };
    const std::vector<Case> cases{
        {"broken JSON", {"install", "claude"}, "{\"hooks\": ", " isn't valid JSON; fix it and try again (Orvia left it untouched)\n"},
        {"not an object", {"install", "claude"}, "[1, 2]", " doesn't contain a JSON object; Orvia left it untouched\n"},
        {"uninstall from broken JSON", {"uninstall", "claude"}, "{", " isn't valid JSON; fix it and try again (Orvia left it untouched)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome home;
        const fs::path file = home.write(".claude/settings.json", c.content);
        auto result = runTool(c.arguments, home.environment());
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.status, -1);
        EXPECT_EQ(result.err, "orvia: " + file.string() + c.error);
        EXPECT_EQ(readFile(file), c.content);
        EXPECT_FALSE(fs::exists(file.string() + ".orvia-backup"));
    }
}

TEST(InstallCommands, InstallAllGoesOnPastAFailingAgentAndThenFails) {
    AgentHome home;
    home.write(".claude/settings.json", "not json");
    auto result = runTool({"install", "all"}, home.environment());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "orvia: " + home.claudeFile().string() + " isn't valid JSON; fix it and try again (Orvia left it untouched)\n");
    EXPECT_EQ(parsed(home.codexFile()), withSystemEntries(Json::object(), codexEvents, home.command("codex")));
}

TEST(InstallCommands, OutputEndsWithCodexsTrustStepWheneverCodexIsConnected) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> files; // relative path to content
        int status;
        std::string out; // "HOME" stands for the home folder
        std::string err;
    };
    const std::string claudeLine = "Claude Code: hooks installed in HOME/.claude/settings.json\n";
    const std::string codexLine = "Codex: hooks installed in HOME/.codex/hooks.json\n";
    const std::string grokLine = "Grok: hooks installed in HOME/.grok/hooks/orvia.json\n";
    const std::string keptOffLine = "Codex: hooks are switched off in HOME/.codex/config.toml (hooks = false under [features]); "
                                    "Orvia left that as you set it, so Codex runs no hooks until you switch them on.\n";
    const std::string olderKeptOffLine = "Codex: hooks are switched off in HOME/.codex/config.toml (codex_hooks = false "
                                         "under [features]); Orvia left that as you set it, so Codex runs no hooks until "
                                         "you switch them on.\n";
    const std::string emptySettings = "{}";
    const std::vector<Case> cases{
        {"codex alone", {"install", "codex"}, {}, 0, codexLine + codexTrustLine, ""},
        {"codex switched off by the user",
         {"install", "codex"},
         {{".codex/config.toml", "[features]\nhooks = false\n"}},
         0,
         codexLine + keptOffLine + codexTrustLine,
         ""},
        {"codex switched off by the user under the older name",
         {"install", "codex"},
         {{".codex/config.toml", "[features]\ncodex_hooks = false\n"}},
         0,
         codexLine + olderKeptOffLine + codexTrustLine,
         ""},
        {"codex whose config is not TOML", {"install", "codex"}, {{".codex/config.toml", "[features]\nhooks =\n"}}, 1, "",
         "orvia: HOME/.codex/config.toml isn't valid TOML; fix it and try again (Orvia left it untouched)\n"},
        {"claude alone", {"install", "claude"}, {}, 0, claudeLine, ""},
        {"every agent: the trust step comes last",
         {"install", "all"},
         {{".claude/settings.json", emptySettings}, {".codex/config.toml", ""}, {".grok/x", ""}},
         0,
         claudeLine + codexLine + grokLine + codexTrustLine,
         ""},
        {"all without codex", {"install", "all"}, {{".claude/settings.json", emptySettings}}, 0, claudeLine, ""},
        {"all past a failing agent",
         {"install", "all"},
         {{".claude/settings.json", "{"}, {".codex/config.toml", ""}},
         1,
         codexLine + codexTrustLine,
         "orvia: HOME/.claude/settings.json isn't valid JSON; fix it and try again (Orvia left it untouched)\n"},
        {"codex whose hooks file cannot be edited", {"install", "codex"}, {{".codex/hooks.json", "[]"}}, 1, "",
         "orvia: HOME/.codex/hooks.json doesn't contain a JSON object; Orvia left it untouched\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome home;
        for (const auto& [file, content] : c.files) home.write(file, content);
        auto result = runTool(c.arguments, home.environment());
        auto inHome = [&](std::string text) {
            const std::string path = home.path().string();
            for (auto at = text.find("HOME"); at != std::string::npos; at = text.find("HOME", at + path.size()))
                text.replace(at, 4, path);
            return text;
        };
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, inHome(c.out));
        EXPECT_EQ(result.err, inHome(c.err));
    }
}

// A config.toml cut short (or still being typed) is no TOML: set-up says so
// at once and leaves it as it is.
TEST(InstallCommands, CodexConfigCutShortEndsWithTheNotTOMLMessage) {
    for (const std::string text : {"[", "[ ", "model = \"o3\"\n[[", "model = \"o3"}) {
        SCOPED_TRACE(text);
        TestHome home;
        home.write(".codex/config.toml", text);
        auto result = runTool({"install", "codex"}, home.environment());
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "orvia: " + (home.path() / ".codex/config.toml").string() +
                                  " isn't valid TOML; fix it and try again (Orvia left it untouched)\n");
        EXPECT_EQ(readFile(home.path() / ".codex/config.toml"), text);
    }
}

// A FIFO in place of the settings file is refused at once, never waited on.
TEST(InstallCommands, AFifoInPlaceOfTheSettingsFileFailsAtOnce) {
    for (const char* command : {"install", "uninstall"}) {
        SCOPED_TRACE(command);
        TestHome home;
        const fs::path file = home.path() / ".claude/settings.json";
        fs::create_directories(file.parent_path());
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        auto result = runChild({toolPath(), command, "claude"}, home.environment());
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "orvia: " + file.string() + " isn't valid JSON; fix it and try again (Orvia left it untouched)\n");
        EXPECT_TRUE(fs::is_fifo(file));
        EXPECT_FALSE(fs::exists(file.string() + ".orvia-backup"));
    }
}

// The agents run the hook command as the user at every event: it never names
// a tool that others could change or swap, ~/.orvia/bin/orvia included, and
// the install says why and where the tool belongs instead.
TEST(InstallCommands, HooksNeverNameAToolOthersCanChange) {
    AgentHome home;
    const std::string settings = readFile(home.claudeFile());
    // Anyone may write here: /tmp without its sticky bit.
    const fs::path shared = home.path() / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(0777));
    const fs::path tool = shared / "orvia";
    fs::copy_file(toolPath(), tool);
    const fs::path installDir = home.path() / ".orvia/bin";
    const auto passedOver = [](const fs::path& program) { return "passed over " + program.string() + ": will not use "; };
    const std::string advice = ". Copy orvia into " + installDir.string() +
                               " (or another folder only you can write) and run the install from there.\n";

    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> arguments;
        std::vector<fs::path> passedOver;
    };
    const Case cases[] = {
        {"run from the shared folder", [] {}, {"install", "all"}, {tool}},
        {"an installed copy others can write",
         [&] {
             fs::create_directories(installDir);
             fs::copy_file(toolPath(), installDir / "orvia");
             fs::permissions(installDir, fs::perms(0777));
         },
         {"install", "claude"},
         {tool, installDir / "orvia"}},
        {"setup", [] {}, {"setup"}, {tool, installDir / "orvia"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        std::vector<std::string> command{tool.string()};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        auto result = runChild(command, home.environment());
        EXPECT_EQ(result.status, 1);
        const std::string refusal = "orvia: will not write hooks: found no orvia tool that only you or root can change; ";
        EXPECT_EQ(result.err.find(refusal), 0u) << result.err;
        for (const auto& program : c.passedOver) EXPECT_NE(result.err.find(passedOver(program)), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(advice), std::string::npos) << result.err;
        EXPECT_EQ(readFile(home.claudeFile()), settings);
        EXPECT_FALSE(fs::exists(home.codexFile()));
    }

    // Once only the user can write there, the installed copy is the one the hooks run.
    fs::permissions(installDir.parent_path(), fs::perms(0755));
    fs::permissions(installDir, fs::perms(0755));
    auto result = runChild({tool.string(), "install", "claude"}, home.environment());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(parsed(home.claudeFile()),
              withSystemEntries(OrviaJSON::parse(claudeSettings), claudeEvents, (installDir / "orvia").string() + " hook --agent claude"));
}
