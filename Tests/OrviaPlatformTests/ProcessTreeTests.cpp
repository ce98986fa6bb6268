// The readers and the freezer on real process trees: renamed copies of sh and sleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <unistd.h>

#include "OrviaPlatform/Linux/ProcStat.hpp"
#include "OrviaPlatform/ProcessFreezer.hpp"
#include "OrviaPlatform/ProcessInfoReader.hpp"
#include "OrviaPlatformTests/SpawnedProcesses.hpp"

using namespace orvia;

namespace {

char stateOf(int32_t pid) {
    auto stat = ProcStat::read(pid);
    return stat ? stat->state : '?';
}

bool isStopped(int32_t pid) {
    return stateOf(pid) == 'T';
}

// Waits (bounded) until every pid is stopped, or every pid runs again.
bool waitUntilAll(const std::vector<int32_t>& pids, bool stopped) {
    auto settled = SpawnedProcesses::waitFor([&]() -> std::string {
        bool all = std::all_of(pids.begin(), pids.end(), [&](int32_t pid) { return isStopped(pid) == stopped; });
        return all ? "settled" : "";
    });
    return !settled.empty();
}

// An agent in tmux, as a hook sees it:
//   tmux -> claude/node -> zsh -> sh -> hook
//                       -> Code Helper
struct AgentTree {
    std::map<std::string, pid_t> pids;

    pid_t operator[](const std::string& name) const { return pids.at(name); }

    std::vector<int32_t> belowAgent() const {
        return {pids.at("zsh"), pids.at("Code Helper"), pids.at("sh"), pids.at("hook")};
    }

    static AgentTree start(SpawnedProcesses& spawned) {
        const auto tmux = spawned.install("/bin/sh", "tmux");
        spawned.install("/bin/sh", "agents/claude/node");
        spawned.install("/bin/sh", "zsh");
        spawned.install("/bin/sleep", "Code Helper");
        spawned.install("/bin/sleep", "hook");
        // Each shell runs the next stage from the environment; "; exit 0" keeps it from exec'ing in place.
        const std::map<std::string, std::string> environment{
            {"B", spawned.dir().string()},
            {"AGENT", R"("$B/zsh" -c "$ZSH" & "$B/Code Helper" 300 & wait; exit 0)"},
            {"ZSH", R"(/bin/sh -c "$SH"; exit 0)"},
            {"SH", R"("$B/hook" 300; exit 0)"},
        };
        const pid_t top = spawned.start({tmux.string(), "-c", R"("$B/agents/claude/node" -c "$AGENT"; exit 0)"},
                                        environment);
        AgentTree tree;
        tree.pids = spawned.waitForTree(top, {"tmux", "node", "zsh", "Code Helper", "sh", "hook"});
        return tree;
    }
};

} // namespace

TEST(ProcessTree, FindsTheAgentThroughRealShells) {
    SpawnedProcesses spawned;
    const auto tree = AgentTree::start(spawned);
    ASSERT_FALSE(tree.pids.empty()) << "the process tree did not come up";

    EXPECT_EQ(ProcessInfoReader::findAgentAncestor(tree["hook"], {"claude"}), tree["node"]);
    EXPECT_EQ(ProcessInfoReader::findAgentAncestor(tree["hook"], {"tmux"}), tree["tmux"]);
    // No agent matches: the nearest ancestor that is not a shell. The walk goes on above the
    // tree into this test's own ancestors, so the name must be one no folder of theirs holds
    // (a checkout in a folder named "codex" would match "codex").
    EXPECT_EQ(ProcessInfoReader::findAgentAncestor(tree["hook"], {"no-agent-by-this-name"}), tree["node"]);
    EXPECT_EQ(ProcessInfoReader::findAgentAncestor(tree["hook"], {"hook"}), tree["node"]);

    EXPECT_EQ(ProcessInfoReader::parent(tree["hook"]), tree["sh"]);
    EXPECT_EQ(ProcessInfoReader::parent(tree["tmux"]), ::getpid());
    EXPECT_EQ(ProcessInfoReader::path(tree["node"]), (spawned.dir() / "agents/claude/node").string());
    EXPECT_EQ(ProcessInfoReader::cwd(tree["hook"]), spawned.dir().string());

    auto below = ProcessInfoReader::descendants(tree["tmux"]);
    std::sort(below.begin(), below.end());
    std::vector<int32_t> expected = tree.belowAgent();
    expected.push_back(tree["node"]);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(below, expected);
}

TEST(ProcessTree, ReadsAwkwardNamesAndDeletedExecutables) {
    SpawnedProcesses spawned;
    for (const std::string name : {"x) S 1 (y", "two words", "replaced"}) {
        SCOPED_TRACE(name);
        const auto program = spawned.install("/bin/sleep", name);
        const pid_t pid = spawned.start({program.string(), "300"}, {});
        ASSERT_GT(pid, 0);
        auto ready = SpawnedProcesses::waitFor([&] { return ProcessInfoReader::name(pid).value_or(""); });
        EXPECT_EQ(ready, name);
        EXPECT_EQ(ProcessInfoReader::parent(pid), ::getpid());
        if (name == "replaced") std::filesystem::remove(program);
        EXPECT_EQ(ProcessInfoReader::path(pid), program.string());
    }
}

TEST(ProcessTree, IsAliveUntilTheProcessIsGone) {
    SpawnedProcesses spawned;
    const pid_t pid = spawned.start({spawned.install("/bin/sleep", "sleeper").string(), "300"}, {});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(ProcessInfoReader::isAlive(pid));
    spawned.end(pid);
    EXPECT_FALSE(ProcessInfoReader::isAlive(pid));
    EXPECT_EQ(ProcessInfoReader::parent(pid), std::nullopt);
    EXPECT_EQ(ProcessInfoReader::name(pid), std::nullopt);
}

TEST(ProcessTree, FreezingAnAgentLeavesItsSessionRunning) {
    SpawnedProcesses spawned;
    const auto tree = AgentTree::start(spawned);
    ASSERT_FALSE(tree.pids.empty()) << "the process tree did not come up";

    EXPECT_FALSE(ProcessFreezer::isFreezable(tree["tmux"]));
    EXPECT_EQ(ProcessFreezer::freeze(tree["tmux"]), std::vector<int32_t>{});
    EXPECT_FALSE(isStopped(tree["tmux"]));

    const auto stopped = ProcessFreezer::freeze(tree["node"]);
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(stopped.front(), tree["node"]);
    auto everyone = tree.belowAgent();
    everyone.push_back(tree["node"]);
    EXPECT_EQ(std::set<int32_t>(stopped.begin(), stopped.end()), std::set<int32_t>(everyone.begin(), everyone.end()));
    EXPECT_TRUE(waitUntilAll(everyone, true));
    EXPECT_FALSE(isStopped(tree["tmux"]));
    EXPECT_TRUE(ProcessInfoReader::isAlive(tree["node"]));

    ProcessFreezer::thaw(tree["node"], stopped);
    EXPECT_TRUE(waitUntilAll(everyone, false));
}

TEST(ProcessTree, RootStopsFirstAndContinuesLast) {
    SpawnedProcesses spawned;
    const auto tree = AgentTree::start(spawned);
    ASSERT_FALSE(tree.pids.empty()) << "the process tree did not come up";
    const int32_t root = tree["node"];
    const auto below = tree.belowAgent();

    // Sends for real, waits until the signal has taken effect, then notes which of the tree are stopped.
    std::vector<std::pair<int32_t, std::map<int32_t, bool>>> snapshots;
    ProcessHost host;
    host.sendSignal = [&](int32_t pid, int signal) {
        const int error = ProcessHost::sendSystemSignal(pid, signal);
        if (error != 0 || signal == 0) return error;
        EXPECT_TRUE(waitUntilAll({pid}, signal == SIGSTOP)) << "pid " << pid << " signal " << signal;
        std::map<int32_t, bool> stopped{{root, isStopped(root)}};
        for (int32_t other : below) stopped[other] = isStopped(other);
        snapshots.emplace_back(pid, stopped);
        return error;
    };

    ASSERT_EQ(ProcessFreezer::freeze(root, host).size(), below.size() + 1);
    ASSERT_EQ(snapshots.size(), below.size() + 1);
    EXPECT_EQ(snapshots.front().first, root);
    for (int32_t other : below) EXPECT_FALSE(snapshots.front().second.at(other)) << other;

    snapshots.clear();
    ProcessFreezer::thaw(root, {}, host);
    ASSERT_EQ(snapshots.size(), below.size() + 1);
    EXPECT_EQ(snapshots.back().first, root);
    const auto& beforeRoot = snapshots[snapshots.size() - 2].second;
    EXPECT_TRUE(beforeRoot.at(root));
    for (int32_t other : below) EXPECT_FALSE(beforeRoot.at(other)) << other;
    for (const auto& [pid, stopped] : snapshots.back().second) EXPECT_FALSE(stopped) << pid;
}
