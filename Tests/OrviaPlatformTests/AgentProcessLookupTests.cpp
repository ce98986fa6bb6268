#include <gtest/gtest.h>

#include "OrviaAgents/ClaudeCodeProvider.hpp"
#include "OrviaAgents/CodexProvider.hpp"
#include "OrviaPlatform/AgentProcessLookup.hpp"
#include "OrviaPlatformTests/FakeProcTree.hpp"

using namespace orvia;

TEST(AgentProcessLookup, CodexsSharedBackgroundProcessGivesNoPidAndSaysSo) {
    // Each chain runs from the hook upwards; its top's parent is init.
    struct Case {
        const char* label;
        std::vector<FakeProcTree::Process> chain;
        std::optional<int> expectedIndex;
    };
    const std::string codex = "/usr/local/bin/codex";
    const Case cases[] = {
        {"the interactive sessions' shared process",
         {{P, "orvia", P + 1}, {P + 1, "sh", P + 2}, {P + 2, "codex", 1, codex, {}, {codex, "app-server", "--managed-daemon"}}},
         std::nullopt},
        {"the shared process started by npm's wrapper",
         {{P, "orvia", P + 1},
          {P + 1, "bash", P + 2},
          {P + 2, "codex-x86_64-un", P + 3, "/n/@openai/codex/vendor/codex-x86_64-unknown-linux-musl", {},
           {"codex", "app-server"}},
          {P + 3, "node", 1, "/usr/bin/node", {}, {"node", "/n/@openai/codex/bin/codex.js", "app-server"}}},
         std::nullopt},
        {"codex exec runs its own hooks",
         {{P, "orvia", P + 1}, {P + 1, "sh", P + 2}, {P + 2, "codex", P + 3, codex, {}, {"codex", "exec", "fix the tests"}},
          {P + 3, "zsh", 1}},
         2},
        {"a command line that cannot be read",
         {{P, "orvia", P + 1}, {P + 1, "sh", P + 2}, {P + 2, "codex", 1, codex}},
         2},
        {"a process found in the agent's place for want of a match is judged the same way",
         {{P, "orvia", P + 1}, {P + 1, "sh", P + 2}, {P + 2, "tokio-runtime-w", 1, "/opt/c/cx", {}, {"cx", "app-server"}}},
         std::nullopt},
    };
    const CodexProvider provider;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeProcTree tree;
        for (const auto& process : c.chain) tree.add(process);
        AgentProcessLookup::Found expected{std::nullopt, true};
        if (c.expectedIndex) expected = {P + *c.expectedIndex, false};
        EXPECT_EQ(AgentProcessLookup::forHook(P, provider, tree.root()), expected);
    }
}

TEST(AgentProcessLookup, OtherAgentsKeepTheirProcessWhateverItsArguments) {
    FakeProcTree tree;
    tree.add({P, "orvia", P + 1});
    tree.add({P + 1, "zsh", P + 2});
    tree.add({P + 2, "claude.exe", 1, "/n/@anthropic-ai/claude-code/bin/claude.exe", {}, {"claude", "app-server"}});
    EXPECT_EQ(AgentProcessLookup::forHook(P, ClaudeCodeProvider(), tree.root()), (AgentProcessLookup::Found{P + 2, false}));
}

// The hook and the take-up ask one question of a process. Each candidate sits
// between the hook's shell and Claude's own binary: the hook takes the
// candidate exactly when the take-up would.
TEST(AgentProcessLookup, TheHookAndTheTakeUpJudgeAProcessAlike) {
    struct Case {
        const char* label;
        FakeProcTree::Process candidate;
        bool agent;
    };
    const std::string package = "/usr/lib/node_modules/@anthropic-ai/claude-code";
    const std::string node = "/usr/bin/node";
    const Case cases[] = {
        {"node running the package's script", {P + 2, "node", P + 3, node, {}, {"node", package + "/cli.js", "--resume"}},
         true},
        {"node's options before the script",
         {P + 2, "node", P + 3, node, {}, {node, "--max-old-space-size=4096", package + "/cli.js"}}, true},
        {"node through the package's link by the agent's name",
         {P + 2, "node", P + 3, node, {}, {"node", "/usr/local/bin/claude"}}, true},
        {"node started by another name", {P + 2, "nodejs", P + 3, node, {}, {"nodejs", package + "/cli.js"}}, true},
        {"node of a version manager",
         {P + 2, "node", P + 3, "/home/me/.nvm/versions/node/v22.1.0/bin/node", {}, {"node", package + "/cli.js"}},
         true},
        {"the agent's own binary", {P + 2, "claude", P + 3, "/home/me/.local/share/claude/versions/2.0.1"}, true},
        {"node running another script", {P + 2, "node", P + 3, node, {}, {"node", "/srv/app/server.js"}}, false},
        {"node whose script only names the package",
         {P + 2, "node", P + 3, node, {}, {"node", "/srv/tools/build.js", package + "/cli.js"}}, false},
        {"node running a package whose name begins alike",
         {P + 2, "node", P + 3, node, {}, {"node", "/n/@anthropic-ai/claude-code-router/cli.js"}}, false},
        {"node whose command line cannot be read", {P + 2, "node", P + 3, node}, false},
        {"node with options only", {P + 2, "node", P + 3, node, {}, {"node", "--version"}}, false},
        {"another interpreter running the package's script",
         {P + 2, "python3", P + 3, "/usr/bin/python3", {}, {"python3", package + "/cli.js"}}, false},
        {"sleep", {P + 2, "sleep", P + 3, "/usr/bin/sleep", {}, {"sleep", "600"}}, false},
    };
    const ClaudeCodeProvider provider;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeProcTree tree;
        tree.add({P, "orvia", P + 1});
        tree.add({P + 1, "sh", P + 2});
        tree.add(c.candidate);
        tree.add({P + 3, "claude", 1, "/usr/local/bin/claude"});
        EXPECT_EQ(AgentProcessLookup::isAgent(P + 2, provider, std::nullopt, tree.root()), c.agent);
        EXPECT_EQ(AgentProcessLookup::forHook(P, provider, tree.root()),
                  (AgentProcessLookup::Found{c.agent ? P + 2 : P + 3, false}));
    }
}
