#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <vector>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "OrviaPlatform/ProcessInfoReader.hpp"
#include "OrviaPlatformTests/FakeProcTree.hpp"
#include "TestSupport/DescriptorExhaustion.hpp"
#include "TestSupport/NeedsRoot.hpp"

using namespace orvia;

TEST(ProcessInfoReader, ReadsTheFieldsOfOneProcess) {
    FakeProcTree tree;
    tree.add({P, "claude", P + 50, "/opt/claude/bin/claude", "/home/me/project"});
    tree.add({P + 1, "sleep", P, "/usr/bin/sleep (deleted)", "/gone (deleted)"});
    tree.add({P + 2, "a) R 5 (b", P + 1, "/tmp/x (deleted) y", std::nullopt});
    tree.write(P + 3, "comm", "");
    tree.write(P + 3, "stat", std::to_string(P + 3) + " (sh) S");
    tree.write(P + 4, "comm", "two\nlines\n");
    tree.link(P + 4, "exe", " (deleted)");
    // Near the longest target a link can hold.
    const std::string longPath = "/opt/" + std::string(4000, 'x');
    tree.add({P + 5, "long", P, longPath, std::nullopt});

    struct Case {
        int32_t pid;
        std::optional<std::string> name;
        std::optional<std::string> path;
        std::optional<int32_t> parent;
        std::optional<std::string> cwd;
    };
    const Case cases[] = {
        {P, "claude", "/opt/claude/bin/claude", P + 50, "/home/me/project"},
        {P + 1, "sleep", "/usr/bin/sleep", P, "/gone (deleted)"},
        {P + 2, "a) R 5 (b", "/tmp/x (deleted) y", P + 1, std::nullopt},
        {P + 3, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {P + 4, "two\nlines", std::nullopt, std::nullopt, std::nullopt},
        {P + 5, "long", longPath, P, std::nullopt},
        {P + 99, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid - P);
        EXPECT_EQ(ProcessInfoReader::name(c.pid, tree.root()), c.name);
        EXPECT_EQ(ProcessInfoReader::path(c.pid, tree.root()), c.path);
        EXPECT_EQ(ProcessInfoReader::parent(c.pid, tree.root()), c.parent);
        EXPECT_EQ(ProcessInfoReader::cwd(c.pid, tree.root()), c.cwd);
    }
}

TEST(ProcessInfoReader, ReadsTheCommandLine) {
    using namespace std::string_literals;
    struct Case {
        const char* label;
        std::optional<std::string> cmdline; // absent: no such file
        std::optional<std::vector<std::string>> expected;
    };
    const Case cases[] = {
        {"one argument", "codex\0"s, std::vector<std::string>{"codex"}},
        {"several", "/usr/bin/codex\0app-server\0--managed-daemon\0"s,
         std::vector<std::string>{"/usr/bin/codex", "app-server", "--managed-daemon"}},
        {"an empty argument", "codex\0\0exec\0"s, std::vector<std::string>{"codex", "", "exec"}},
        {"a rewritten title without its zero", "codex app-server"s, std::vector<std::string>{"codex app-server"}},
        {"a kernel thread", ""s, std::nullopt},
        {"gone", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeProcTree tree;
        tree.add({P, "codex", 1});
        if (c.cmdline) tree.write(P, "cmdline", *c.cmdline);
        EXPECT_EQ(ProcessInfoReader::arguments(P, tree.root()), c.expected);
    }
}

TEST(ProcessInfoReader, ListsOnlyPositiveNumericEntriesInOrder) {
    FakeProcTree tree;
    for (int32_t pid : {P + 7, P + 2, P + 30}) tree.add({pid, "x", P});
    for (const char* other : {"self", "sys", "0", "00", "12abc", "99999999999", "-4"}) {
        std::filesystem::create_directories(tree.root() / "proc" / other);
    }
    EXPECT_EQ(ProcessInfoReader::allPIDs(tree.root()), (std::vector<int32_t>{P + 2, P + 7, P + 30}));
    EXPECT_EQ(ProcessInfoReader::allPIDs(tree.root() / "missing"), std::vector<int32_t>{});
}

TEST(ProcessInfoReader, MatchesByNameFileNameOrFolder) {
    FakeProcTree tree;
    tree.add({P, "claude", 1, "/usr/bin/node"});
    tree.add({P + 1, "node", 1, "/home/me/.local/share/claude/versions/2.0.1"});
    tree.add({P + 2, "codex-aarch64-a", 1, "/opt/homebrew/bin/codex-aarch64-apple-darwin"});
    tree.add({P + 3, "claudette", 1, "/usr/local/bin/claudette"});
    tree.add({P + 4, "node", 1, "/srv/xcodex-1/claude-desktop/app"});
    tree.add({P + 5, "grok", 1});
    // Claude Code 2 from npm: a native binary named "claude.exe", in no "claude" folder.
    tree.add({P + 6, "claude.exe", 1, "/home/me/.npm-global/lib/node_modules/@anthropic-ai/claude-code/bin/claude.exe"});
    tree.add({P + 7, "node", 1, "/usr/local/bin/claude."});
    tree.add({P + 8, "node", 1, "/usr/local/bin/claude.exe.old"});
    tree.add({P + 9, "node", 1, "/usr/local/bin/claudex.exe"});

    struct Case {
        int32_t pid;
        std::vector<std::string> names;
        bool expected;
    };
    const Case cases[] = {
        {P, {"claude"}, true},
        {P + 1, {"claude"}, true},
        {P + 1, {"codex", "claude"}, true},
        {P + 2, {"codex"}, true},
        {P + 2, {"codex-aarch64"}, true},
        {P + 3, {"claude"}, false},
        {P + 4, {"codex", "claude"}, false},
        {P + 5, {"grok"}, true},
        {P + 6, {"claude"}, true},
        {P + 6, {"codex"}, false},
        {P + 7, {"claude"}, false},
        {P + 8, {"claude"}, false},
        {P + 9, {"claude"}, false},
        {P, {}, false},
        {P + 99, {"claude"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.pid - P) << " " << ::testing::PrintToString(c.names));
        EXPECT_EQ(ProcessInfoReader::matches(c.pid, c.names, tree.root()), c.expected);
    }
}

TEST(ProcessInfoReader, FindsTheAgentAncestorThroughShells) {
    // Each chain lists the processes from the hook upwards; the last one's parent is given apart.
    struct Link {
        std::string name;
        std::optional<std::string> exe = std::nullopt;
    };
    struct Case {
        const char* label;
        std::vector<Link> chain;
        int32_t topParent;
        std::vector<std::string> names;
        std::optional<int> expectedIndex;
    };
    const std::string agentPath = "/Users/me/.local/share/claude/versions/2.0.1";
    std::vector<Link> thirteenShells(13, Link{"bash"});
    std::vector<Link> twelveAboveHook(12, Link{"zsh"});
    thirteenShells.insert(thirteenShells.begin(), Link{"orvia"});
    thirteenShells.push_back({"claude"});
    twelveAboveHook.insert(twelveAboveHook.begin(), Link{"orvia"});
    twelveAboveHook.back() = {"claude"};
    const Case cases[] = {
        {"agent found by its folder", {{"orvia"}, {"zsh"}, {"2.0.1", agentPath}, {"tmux"}}, 1, {"claude"}, 2},
        {"agent found by its name with an extension",
         {{"orvia"}, {"bash"}, {"MainThread"}, {"claude.exe", "/n/@anthropic-ai/claude-code/bin/claude.exe"}, {"tmux"}},
         1,
         {"claude"},
         3},
        {"nearest match wins over a non-shell", {{"orvia"}, {"node"}, {"sh"}, {"claude"}}, 1, {"claude"}, 3},
        {"first non-shell is the fallback",
         {{"orvia"}, {"sh"}, {"bash"}, {"dash"}, {"fish"}, {"env"}, {"orvia"}, {"node"}, {"tmux: server"}},
         1,
         {"claude"},
         7},
        {"only shells up to init", {{"orvia"}, {"sh"}, {"bash"}, {"zsh"}}, 1, {"claude"}, std::nullopt},
        {"the hook itself is no candidate", {{"claude"}, {"bash"}}, 0, {"claude"}, std::nullopt},
        {"an empty list falls back", {{"orvia"}, {"zsh"}, {"claude"}}, 1, {}, 2},
        {"twelve steps reach the agent", twelveAboveHook, 1, {"claude"}, 12},
        {"past twelve steps nothing is found", thirteenShells, 1, {"claude"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeProcTree tree;
        for (std::size_t i = 0; i < c.chain.size(); ++i) {
            int32_t pid = P + static_cast<int32_t>(i);
            int32_t ppid = i + 1 < c.chain.size() ? pid + 1 : c.topParent;
            tree.add({pid, c.chain[i].name, ppid, c.chain[i].exe});
        }
        std::optional<int32_t> expected;
        if (c.expectedIndex) expected = P + *c.expectedIndex;
        EXPECT_EQ(ProcessInfoReader::findAgentAncestor(P, c.names, tree.root()), expected);
    }
}

TEST(ProcessInfoReader, FindAgentAncestorSurvivesBrokenChains) {
    FakeProcTree tree;
    // hook -> sh -> bash -> sh (a loop of shells)
    tree.add({P, "orvia", P + 1});
    tree.add({P + 1, "sh", P + 2});
    tree.add({P + 2, "bash", P + 1});
    // hook -> zsh -> node -> sh -> node (a loop through a non-shell)
    tree.add({P + 10, "orvia", P + 11});
    tree.add({P + 11, "zsh", P + 12});
    tree.add({P + 12, "node", P + 13});
    tree.add({P + 13, "sh", P + 12});
    // hook -> sh -> hook: the hook itself, although named like the agent, is never returned
    tree.add({P + 20, "claude", P + 21});
    tree.add({P + 21, "sh", P + 20});
    // hook -> zsh whose stat is damaged
    tree.add({P + 30, "orvia", P + 31});
    tree.write(P + 31, "comm", "zsh\n");
    tree.write(P + 31, "stat", std::to_string(P + 31) + " (zsh");
    // hook -> zsh -> init, where init would match: it is never examined
    tree.add({1, "claude", 0, "/opt/claude/init"});
    tree.add({P + 50, "orvia", P + 51});
    tree.add({P + 51, "zsh", 1});
    // hook whose own process is gone
    struct Case {
        int32_t from;
        std::optional<int32_t> expected;
    };
    const Case cases[] = {
        {P, std::nullopt}, {P + 10, P + 12}, {P + 20, std::nullopt}, {P + 30, std::nullopt}, {P + 40, std::nullopt},
        {P + 50, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from - P);
        EXPECT_EQ(ProcessInfoReader::findAgentAncestor(c.from, {"claude"}, tree.root()), c.expected);
    }
}

TEST(ProcessInfoReader, DescendantsCoverEveryGenerationOnce) {
    FakeProcTree tree;
    tree.add({P, "claude", 1});
    tree.add({P + 1, "zsh", P});
    tree.add({P + 2, "node", P});
    tree.add({P + 3, "sleep", P + 1});
    tree.add({P + 4, "git", P + 2});
    tree.add({P + 5, "cat", P + 4});
    tree.add({P + 6, "other", 1});
    // A damaged table: two processes that name each other, and one that names itself.
    tree.add({P + 10, "a", P + 11});
    tree.add({P + 11, "b", P + 10});
    tree.add({P + 12, "c", P + 12});

    auto sorted = [](std::vector<int32_t> pids) {
        std::sort(pids.begin(), pids.end());
        return pids;
    };
    const auto all = ProcessInfoReader::descendants(P, tree.root());
    EXPECT_EQ(sorted(all), (std::vector<int32_t>{P + 1, P + 2, P + 3, P + 4, P + 5}));
    // Depth first from the last child: a parent always comes before its children.
    EXPECT_EQ(all, (std::vector<int32_t>{P + 2, P + 4, P + 5, P + 1, P + 3}));
    EXPECT_EQ(ProcessInfoReader::descendants(P + 3, tree.root()), std::vector<int32_t>{});
    EXPECT_EQ(ProcessInfoReader::descendants(P + 10, tree.root()), std::vector<int32_t>{P + 11});
    EXPECT_EQ(ProcessInfoReader::descendants(P + 12, tree.root()), std::vector<int32_t>{});
    EXPECT_EQ(ProcessInfoReader::descendants(P + 99, tree.root()), std::vector<int32_t>{});
}

TEST(ProcessInfoReader, IsAliveAnswersForExistingProcessesOnly) {
    EXPECT_TRUE(ProcessInfoReader::isAlive(::getpid()));
    // Beyond the kernel's highest pid, and the ids kill() would take as process groups.
    for (int32_t pid : {P, 0, -1, -::getpid()}) {
        SCOPED_TRACE(pid);
        EXPECT_FALSE(ProcessInfoReader::isAlive(pid));
    }
}

TEST(ProcessInfoReader, AZombieIsNotAlive) {
    // A child that has exited but is not reaped yet still takes signal 0.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(::kill(child, 0), 0);
    EXPECT_FALSE(ProcessInfoReader::isAlive(child));
    ::waitpid(child, nullptr, 0);
}

TEST(ProcessInfoReader, ReadsTheStartTimeOfAProcess) {
    FakeProcTree tree;
    tree.add({P, "claude", 1});
    tree.write(P + 1, "stat", std::to_string(P + 1) + " (sh) S 1");
    EXPECT_EQ(ProcessInfoReader::startTime(P, tree.root()), 52702u);
    EXPECT_EQ(ProcessInfoReader::startTime(P + 1, tree.root()), std::nullopt);
    EXPECT_EQ(ProcessInfoReader::startTime(P + 2, tree.root()), std::nullopt);
    // This process's own record is read whole.
    EXPECT_TRUE(ProcessInfoReader::startTime(::getpid()));
}

// Only the kernel's answer that no such process is there reads as gone: a
// read that fails for want of descriptors, or a record cut short, says
// nothing of the process.
TEST(ProcessInfoReader, AStartThatCannotBeReadTellsGoneFromNotKnown) {
    FakeProcTree tree;
    tree.add({P, "claude", 1});
    tree.write(P + 1, "stat", std::to_string(P + 1) + " (sh) S 1");
    ASSERT_EQ(*ProcessInfoReader::readStartTime(P, tree.root()), 52702u);
    struct Case {
        const char* name;
        int32_t pid;
        bool exhausted;
        int code;
        bool gone;
    };
    for (const auto& c : std::vector<Case>{{"no record", P + 2, false, ENOENT, true},
                                           {"a record cut short", P + 1, false, EINVAL, false},
                                           {"no descriptor left", P, true, EMFILE, false}}) {
        SCOPED_TRACE(c.name);
        std::optional<orvia::testing::DescriptorExhaustion> exhausted;
        if (c.exhausted) exhausted.emplace();
        const auto start = ProcessInfoReader::readStartTime(c.pid, tree.root());
        exhausted.reset();
        ASSERT_FALSE(start);
        EXPECT_EQ(start.error().code, c.code);
        EXPECT_EQ(start.error().gone(), c.gone);
    }
}

TEST(ProcessInfoReader, IsAliveSeesProcessesOfOtherUsers) {
    if (::geteuid() != 0) {
        // As an ordinary user, init belongs to root and answers signal 0 with EPERM.
        if (::kill(1, 0) != 0 && errno == EPERM) {
            EXPECT_TRUE(ProcessInfoReader::isAlive(1));
        } else {
            GTEST_SKIP() << "no process of another user to look at";
        }
        return;
    }
    // As root, look at this (root-owned) process from a child that has given up root.
    const pid_t owner = ::getpid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const bool refused = ::kill(owner, 0) != 0 && errno == EPERM;
        ::_exit(!refused ? 3 : ProcessInfoReader::isAlive(owner) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not alive, 2: could not drop root, 3: signal not refused";
}

// Whose a process is, on the real process table: this one's, and, as root,
// that of a child running as another user.
TEST(ProcessInfoReader, ReadsTheUserAProcessRunsAs) {
    EXPECT_EQ(ProcessInfoReader::owner(::getpid()), ::geteuid());
    EXPECT_EQ(ProcessInfoReader::owner(-1), std::nullopt);
    ORVIA_NEEDS_ROOT("a process of another user");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool dropped = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    EXPECT_TRUE(dropped);
    if (dropped) {
        EXPECT_EQ(ProcessInfoReader::owner(child), 65534u);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}
