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
