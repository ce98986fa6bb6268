/*
 * Covers the provider registry and what its providers share. shellQuote is checked against exact
 * strings and also by handing its output to /bin/sh through popen and comparing what printf
 * prints. The registry returns one fixed list in a fixed order, so pointers from all() and
 * provider() compare equal. Further tests pin effectiveKind's choice from the environment and a
 * grok hooks file, resume commands and the ids they refuse, and the codex and grok integrations.
 * The rest covers shared-process detection and the HookOutput and AgentCapabilities values.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "AgentsTestSupport.hpp"
#include "OrviaAgents/ClaudeCodeProvider.hpp"
#include "OrviaAgents/CodexProvider.hpp"
#include "OrviaAgents/GrokProvider.hpp"
#include "OrviaAgents/ProviderRegistry.hpp"
#include "OrviaAgents/ShellQuote.hpp"

using namespace orvia;
using orvia::testsupport::hookInput;
using orvia::testsupport::TemporaryHome;

namespace {

// What /bin/sh makes of `word`: the shell must see exactly one argument
// holding the original text.
std::string shellEcho(const std::string& word) {
    // printf prints each argument it gets followed by |, so one word gives the text plus a single
    // |, while a split word would show more.
    std::string command = "printf '%s|' " + word;
    FILE* pipe = ::popen(command.c_str(), "r");
    // The sentinel never equals an expected result, so a failed popen fails the test.
    if (!pipe) return "<popen failed>";
    std::string output;
    char buffer[256];
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, count);
    ::pclose(pipe);
    return output;
}

} // namespace

TEST(ShellQuote, QuotesIntoOneWord) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // A single quote becomes close-quote, backslash-quote, open-quote, so "a'b" gives 'a'\''b',
    // and empty text gives ''.
    const Case cases[] = {
        {"", "''"},
        {"a'b", "'a'\\''b'"},
        {"/tmp/my project", "'/tmp/my project'"},
        {"''", "''\\'''\\'''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shellQuote(c.text), c.expected);
    }
    // Texts with shell metacharacters, a newline, a leading dash and non-ASCII bytes must all come
    // back unchanged as one argument.
    for (const char* text : {"", "plain", "two words", "it's", "'", "$(echo injected)", "`id`", "a\\b", "a\nb",
                             "*", "; rm -rf x", "\"$HOME\"", "-n", "\xC3\xA9t\xC3\xA9"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(shellEcho(shellQuote(text)), std::string(text) + "|");
    }
}

TEST(ProviderRegistry, AllInOrder) {
    const auto& all = ProviderRegistry::all();
    ASSERT_EQ(all.size(), 3u);
    struct Expected {
        const char* kind;
        const char* displayName;
        int64_t capabilities;
        std::vector<std::string> processNames;
    };
    // Capability values come from SetOperations: hooks 1, remoteApproval 2, resume 4, so 7 is all
    // three and 5 lacks remoteApproval.
    const Expected expected[] = {
        {"claude", "Claude Code", 7, {"claude"}},
        {"codex", "Codex", 5, {"codex", "codex-aarch64-apple-darwin", "codex-x86_64-apple-darwin"}},
        {"grok", "Grok", 5, {"grok"}},
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].kind);
        EXPECT_EQ(all[i]->kind().rawValue, expected[i].kind);
        EXPECT_EQ(all[i]->displayName(), expected[i].displayName);
        EXPECT_EQ(all[i]->capabilities().rawValue, expected[i].capabilities);
        EXPECT_EQ(all[i]->processNames(), expected[i].processNames);
    }
    // all() hands back the same object on every call.
    EXPECT_EQ(&ProviderRegistry::all(), &all);
}

TEST(ProviderRegistry, ProviderForKind) {
    EXPECT_EQ(ProviderRegistry::provider(AgentKind::codex()), ProviderRegistry::all()[1]);
    EXPECT_EQ(ProviderRegistry::provider(AgentKind::grok()), ProviderRegistry::all()[2]);
    // Lookup is by exact rawValue, so a capitalised "Codex" matches nothing.
    EXPECT_EQ(ProviderRegistry::provider(AgentKind("Codex")), nullptr);
    EXPECT_EQ(ProviderRegistry::provider(AgentKind("other")), nullptr);
    EXPECT_EQ(ProviderRegistry::provider(AgentKind("")), nullptr);
}

TEST(ProviderRegistry, EffectiveKind) {
    TemporaryHome withGrokFile;
    testsupport::writeFile(GrokProvider::hooksFile(withGrokFile.path()), "{}");
    TemporaryHome withoutGrokFile;
    const std::map<std::string, std::string> none;
    const std::map<std::string, std::string> grokEmpty{{"GROK_HOOK_EVENT", ""}};
    const std::map<std::string, std::string> grokSet{{"GROK_HOOK_EVENT", "PreToolUse"}, {"PATH", "/bin"}};
    const std::map<std::string, std::string> other{{"GROK_SESSION_ID", "x"}};
    struct Case {
        const char* declared;
        const std::map<std::string, std::string>* environment;
        bool grokFile;
        std::optional<std::string> expected;
    };
    // GROK_HOOK_EVENT, even when empty, turns any declared kind into grok while no grok hooks file
    // exists; with that file present, a non-grok declared kind gets no kind at all. A declared
    // "grok" stays grok, GROK_SESSION_ID alone changes nothing, and "Grok" isn't matched.
    const Case cases[] = {
        {"claude", &none, false, "claude"},
        {"claude", &none, true, "claude"},
        {"claude", &other, false, "claude"},
        {"claude", &grokEmpty, false, "grok"},
        {"claude", &grokEmpty, true, std::nullopt},
        {"codex", &grokSet, false, "grok"},
        {"codex", &grokSet, true, std::nullopt},
        {"someone", &grokSet, false, "grok"},
        {"grok", &grokSet, true, "grok"},
        {"grok", &none, false, "grok"},
        {"Grok", &grokSet, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.declared) + (c.grokFile ? " with" : " without") + " grok file");
        const auto& home = c.grokFile ? withGrokFile.path() : withoutGrokFile.path();
        auto kind = ProviderRegistry::effectiveKind(AgentKind(c.declared), *c.environment, home);
        EXPECT_EQ(kind ? std::optional(kind->rawValue) : std::nullopt, c.expected);
    }
}

TEST(Providers, ResumeCommands) {
    const ClaudeCodeProvider claude;
    const CodexProvider codex;
    const GrokProvider grok;
    struct Case {
        const AgentProvider* provider;
        std::string session;
        std::optional<std::string> cwd;
        std::optional<std::string> expected;
    };
    // Folders and ids go through shellQuote, and cd gets -- so a folder starting with a dash isn't
    // taken as an option; a folder of exactly "-" is written as ./- so cd doesn't treat it as the
    // previous folder.
    const Case cases[] = {
        {&claude, "abc", std::nullopt, "claude --resume='abc'"},
        {&claude, "abc", "/tmp/my project", "cd -- '/tmp/my project' && claude --resume='abc'"},
        {&claude, "abc", "", "cd -- '' && claude --resume='abc'"},
        {&claude, "5e1f0c2a-9b7d-4c1e-8f3a-2d6b0e9c4a71", "/it's",
         "cd -- '/it'\\''s' && claude --resume='5e1f0c2a-9b7d-4c1e-8f3a-2d6b0e9c4a71'"},
        {&codex, "t9", std::nullopt, "codex resume -- 't9'"},
        {&codex, "t9", "/w", "cd -- '/w' && codex resume -- 't9'"},
        // Folders named like an option, or like the previous folder.
        {&codex, "t9", "-P", "cd -- '-P' && codex resume -- 't9'"},
        {&codex, "t9", "-", "cd -- './-' && codex resume -- 't9'"},
        {&grok, "t9", std::nullopt, "grok --resume='t9'"},
        {&grok, "pid-77", std::nullopt, "grok --resume='pid-77'"},
        {&grok, "a_b.c", std::nullopt, "grok --resume='a_b.c'"},
        {&grok, std::string(128, 'x'), std::nullopt, "grok --resume='" + std::string(128, 'x') + "'"},
        // Ids of no agent's form get no command at all.
        {&claude, "--dangerously-skip-permissions", "/w", std::nullopt},
        {&codex, "--dangerously-bypass-approvals-and-sandbox", std::nullopt, std::nullopt},
        {&grok, "-x", std::nullopt, std::nullopt},
        {&grok, "", "/w", std::nullopt},
        {&claude, "a'b", std::nullopt, std::nullopt},
        {&claude, "a b", std::nullopt, std::nullopt},
        {&codex, "s1\n", std::nullopt, std::nullopt},
        {&codex, "s1;rm", std::nullopt, std::nullopt},
        {&claude, "caf\u00e9", std::nullopt, std::nullopt},
        {&grok, std::string(129, 'x'), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        EXPECT_EQ(c.provider->resumeCommand(c.session, c.cwd), c.expected);
    }
}

TEST(Providers, CodexAndGrokAnswerNothing) {
    const CodexProvider codex;
    const GrokProvider grok;
    // Codex and grok turn this PermissionRequest into one event but give no ticket, and every
    // decision and answer passes through.
    HookInput input = hookInput(R"({"hook_event_name":"PermissionRequest","session_id":"s","tool_name":"Bash","tool_input":{}})");
    for (const AgentProvider* provider : std::initializer_list<const AgentProvider*>{&codex, &grok}) {
        SCOPED_TRACE(provider->kind().rawValue);
        auto events = provider->normalize(input);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events.front().agent, provider->kind());
        EXPECT_EQ(provider->approvalRequest(input, events), std::nullopt);
        for (auto decision : {ApprovalDecision::allow, ApprovalDecision::deny, ApprovalDecision::noDecision})
            EXPECT_EQ(provider->approvalOutput(decision, "reason"), HookOutput::passThrough());
        EXPECT_EQ(provider->answersOutput({{"Q", "A"}}, input), HookOutput::passThrough());
    }
}

TEST(Providers, GrokTakesSessionFromEnvironment) {
    const GrokProvider grok;
    const CodexProvider codex;
    // With no session_id in the payload, codex falls back to "pid-" plus the 12 given here, while
    // grok takes GROK_SESSION_ID from the environment.
    HookInput input = hookInput(R"({"hook_event_name":"Stop"})", {{"GROK_SESSION_ID", "g-1"}}, 12);
    EXPECT_EQ(grok.normalize(input).at(0).sessionID, "g-1");
    EXPECT_EQ(codex.normalize(input).at(0).sessionID, "pid-12");
}

TEST(Providers, CodexAndGrokIntegrations) {
    const CodexProvider codex;
    const GrokProvider grok;
    // Also asserts while collecting names that every event's timeout is 10.
    auto names = [](const HookIntegration& integration) {
        std::vector<std::string> result;
        for (const auto& hookEvent : integration.events) {
            EXPECT_EQ(hookEvent.timeout, 10);
            result.push_back(hookEvent.name);
        }
        return result;
    };

    // The command given is extended with " --agent codex" as it stands, quoting included.
    HookIntegration codexHooks = codex.integration("/h", "'/my bin/orvia' hook");
    EXPECT_EQ(codexHooks.file, "/h/.codex/hooks.json");
    EXPECT_EQ(codexHooks.agentHome, "/h/.codex");
    EXPECT_EQ(codexHooks.command, "'/my bin/orvia' hook --agent codex");
    // Codex has a postInstall step and a nextStep text; grok has neither.
    EXPECT_TRUE(codexHooks.postInstall);
    // Codex fires "Interrupt" instead of "Stop" when the user breaks a turn off, and cuts an Interrupt or SessionEnd
    // hook off at 3 s.
    EXPECT_EQ(codexHooks.events, (std::vector<HookEventSpec>{{"SessionStart", 10},
                                                             {"UserPromptSubmit", 10},
                                                             {"PreToolUse", 10},
                                                             {"PostToolUse", 10},
                                                             {"Stop", 10},
                                                             {"Interrupt", 3},
                                                             {"SessionEnd", 3}}));
    EXPECT_EQ(codexHooks.nextStep,
              "Codex runs new or changed hooks only after you trust them in Codex: when Codex shows \"Hooks need review\", "
              "choose \"Trust all and continue\", or trust them with /hooks.");

    HookIntegration grokHooks = grok.integration("/h", "orvia hook");
    // Grok's hooks go in a file of their own under .grok/hooks, the same path effectiveKind looks
    // for through GrokProvider::hooksFile.
    EXPECT_EQ(grokHooks.file, "/h/.grok/hooks/orvia.json");
    EXPECT_EQ(grokHooks.file, GrokProvider::hooksFile("/h"));
    EXPECT_EQ(grokHooks.agentHome, "/h/.grok");
    EXPECT_EQ(grokHooks.command, "orvia hook --agent grok");
    EXPECT_FALSE(grokHooks.postInstall);
    EXPECT_FALSE(grokHooks.nextStep);
    EXPECT_EQ(names(grokHooks),
              (std::vector<std::string>{"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "PostToolUseFailure",
                                        "Notification", "SubagentStart", "SubagentStop", "PreCompact", "Stop",
                                        "StopFailure", "SessionEnd"}));
}

TEST(Providers, OnlyCodexsAppServerIsASharedProcess) {
    const CodexProvider codex;
    struct Case {
        std::vector<std::string> commandLine;
        bool shared;
    };
    // Shared only when some argument is exactly app-server. A folder named app-server in the
    // program path doesn't count, nor does an argument merely starting with it, and an empty
    // command line isn't shared.
    const Case cases[] = {
        {{"/usr/local/bin/codex", "app-server", "--managed-daemon"}, true},
        {{"codex", "-c", "model=o3", "app-server"}, true},
        {{"node", "/usr/lib/node_modules/@openai/codex/bin/codex.js", "app-server"}, true},
        {{"codex"}, false},
        {{"codex", "exec", "fix the tests"}, false},
        {{"/opt/app-server/codex", "exec"}, false},
        {{"codex", "exec", "app-server-fix"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.commandLine));
        EXPECT_EQ(codex.isSharedProcess(c.commandLine), c.shared);
        // Registry slots 0 and 2 are the claude and grok providers, which report no shared process
        // for any of these lines.
        for (const AgentProvider* other : {ProviderRegistry::all()[0], ProviderRegistry::all()[2]})
            EXPECT_FALSE(other->isSharedProcess(c.commandLine));
    }
}

TEST(HookOutput, PassThrough) {
    // passThrough has its first member absent and its second 0; an empty text or a non-zero second
    // member makes a different value.
    EXPECT_EQ(HookOutput::passThrough(), (HookOutput{std::nullopt, 0}));
    EXPECT_NE(HookOutput::passThrough(), (HookOutput{"", 0}));
    EXPECT_NE(HookOutput::passThrough(), (HookOutput{std::nullopt, 1}));
}

TEST(AgentCapabilities, SetOperations) {
    using C = AgentCapabilities;
    const C claude{C::hooks, C::remoteApproval, C::resume};
    const C others{C::hooks, C::resume};
    EXPECT_EQ(claude.rawValue, 7);
    EXPECT_EQ(others.rawValue, 5);
    EXPECT_TRUE(claude.contains(C::remoteApproval));
    EXPECT_FALSE(others.contains(C::remoteApproval));
    EXPECT_TRUE(others.isSubset(claude));
    EXPECT_TRUE(claude.isSuperset(others));
    EXPECT_FALSE(claude.isSubset(others));
    EXPECT_TRUE(C::remoteApproval.isDisjoint(others));
    EXPECT_EQ(claude.subtracting(others), C::remoteApproval);
    EXPECT_EQ(claude ^ others, C::remoteApproval);
    EXPECT_EQ((others & C{C::remoteApproval, C::resume}), C::resume);
    EXPECT_EQ((C::hooks | C::resume), others);
    EXPECT_TRUE(C().isEmpty());

    C set = others;
    // insert returns false when the member is already there.
    EXPECT_FALSE(set.insert(C::hooks));
    EXPECT_TRUE(set.insert(C::remoteApproval));
    EXPECT_EQ(set, claude);
    // remove returns the member it took out, or nullopt when it was absent; update returns the
    // member when it was already present and nullopt when it was newly added, so set ends back at
    // all three.
    EXPECT_EQ(set.remove(C::resume), C::resume);
    EXPECT_EQ(set.remove(C::resume), std::nullopt);
    EXPECT_EQ(set.update(C::hooks), C::hooks);
    EXPECT_EQ(set.update(C::resume), std::nullopt);
    EXPECT_EQ(set, claude);

    // Bits without a name are kept.
    C unnamed(int64_t{64 | 1});
    // The unnamed bit 64 survives set operations.
    EXPECT_TRUE(unnamed.contains(C::hooks));
    EXPECT_EQ(unnamed.subtracting(C::hooks).rawValue, 64);
}
