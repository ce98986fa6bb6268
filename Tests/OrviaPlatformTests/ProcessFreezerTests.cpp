#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <unistd.h>
#include <utility>

#include "OrviaPlatform/ProcessFreezer.hpp"
#include "OrviaPlatformTests/FakeProcTree.hpp"

using namespace orvia;

namespace {

using Sent = std::vector<std::pair<int32_t, int>>;

// Records every signal instead of sending it, failing the ones it is told to.
struct SignalRecorder {
    Sent sent;
    std::map<std::pair<int32_t, int>, int> failures;

    ProcessHost host(const std::filesystem::path& root) {
        return ProcessHost{root, [this](int32_t pid, int signal) {
                               sent.emplace_back(pid, signal);
                               auto failure = failures.find({pid, signal});
                               return failure == failures.end() ? 0 : failure->second;
                           }};
    }
};

// claude -> zsh -> sleep, claude -> "Code Helper", and this test process under zsh.
void addAgentTree(FakeProcTree& tree) {
    tree.add({P, "claude", P + 50, "/home/me/.local/share/claude/versions/2.0.1"});
    tree.add({P + 1, "zsh", P, "/usr/bin/zsh"});
    tree.add({P + 2, "Code Helper", P, "/usr/share/code/Code Helper"});
    tree.add({P + 3, "sleep", P + 1, "/usr/bin/sleep"});
    tree.add({::getpid(), "OrviaPlatformTe", P + 1});
    tree.add({P + 50, "tmux: server", 1, "/usr/bin/tmux"});
}

} // namespace

TEST(ProcessFreezer, NeverFreezeNamesTheSessionsProcesses) {
    const std::set<std::string> expected{
        "launchd", "login", "loginwindow", "WindowServer", "sshd", "tmux", "screen", "mosh-server", "Terminal",
        "iTerm2", "Ghostty", "ghostty", "Alacritty", "alacritty", "kitty", "WezTerm", "wezterm-gui", "Warp", "stable",
        "Hyper", "Code", "Code Helper", "Cursor", "Cursor Helper", "Electron", "Finder", "Dock", "systemd", "init",
        "gnome-terminal-server", "konsole", "xterm", "xfce4-terminal", "tilix", "terminator", "foot", "gnome-shell",
        "plasmashell", "Xorg", "Xwayland", "tmux: server", "code", "cursor"};
    EXPECT_EQ(ProcessFreezer::neverFreeze(), expected);
}

TEST(ProcessFreezer, IsFreezableSparesTheSessionAndItself) {
    FakeProcTree tree;
    struct Case {
        const char* label;
        int32_t pid;
        std::string name;
        std::optional<std::string> exe;
        bool expected;
    };
    const Case cases[] = {
        {"an agent", P, "claude", "/usr/bin/node", true},
        {"a process nothing is known of", P + 1, "", std::nullopt, true},
        {"never-freeze by name", P + 2, "tmux", std::nullopt, false},
        {"tmux server's own name", P + 3, "tmux: server", std::nullopt, false},
        {"never-freeze by executable", P + 4, "node", "/usr/share/code/Code Helper", false},
        {"never-freeze by a replaced executable", P + 5, "bash", "/usr/bin/code (deleted)", false},
        {"a name cut at 15 bytes", P + 6, "gnome-terminal-", std::nullopt, false},
        {"a short name is compared whole", P + 7, "gnome-terminal", std::nullopt, true},
        {"init's usual names", P + 8, "systemd", "/usr/lib/systemd/systemd", false},
        {"names are case-sensitive", P + 9, "TMUX", "/opt/TMUX", true},
        {"pid 1", 1, "claude", std::nullopt, false},
        {"pid 0", 0, "claude", std::nullopt, false},
        {"a negative pid", -P, "claude", std::nullopt, false},
        {"this process", ::getpid(), "claude", std::nullopt, false},
        {"this process's parent", ::getppid(), "claude", std::nullopt, false},
    };
    for (const auto& c : cases) {
        if (c.pid > 0 && !c.name.empty()) tree.add({c.pid, c.name, 1, c.exe});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ProcessFreezer::isFreezable(c.pid, ProcessHost{tree.root()}), c.expected);
    }
}

TEST(ProcessFreezer, FreezeStopsTheRootFirstThenItsDescendants) {
    FakeProcTree tree;
    addAgentTree(tree);
    struct Case {
        const char* label;
        std::map<std::pair<int32_t, int>, int> failures;
        Sent sent;
        std::vector<int32_t> stopped;
    };
    const Sent all{{P, 0}, {P, SIGSTOP}, {P + 2, SIGSTOP}, {P + 1, SIGSTOP}, {P + 3, SIGSTOP}};
    const Case cases[] = {
        // The test process below zsh is skipped; "Code Helper" below the agent is stopped.
        {"all stop", {}, all, {P, P + 2, P + 1, P + 3}},
        {"root of another user", {{{P, 0}, EPERM}}, all, {P, P + 2, P + 1, P + 3}},
        {"root is gone", {{{P, 0}, ESRCH}}, {{P, 0}}, {}},
        {"root refuses the stop", {{{P, SIGSTOP}, EPERM}}, all, {P + 2, P + 1, P + 3}},
        {"a child exited meanwhile", {{{P + 1, SIGSTOP}, ESRCH}}, all, {P, P + 2, P + 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SignalRecorder recorder;
        recorder.failures = c.failures;
        EXPECT_EQ(ProcessFreezer::freeze(P, recorder.host(tree.root())), c.stopped);
        EXPECT_EQ(recorder.sent, c.sent);
    }
}

TEST(ProcessFreezer, FreezeRecordsEveryProcessBeforeItsStopSignal) {
    FakeProcTree tree;
    addAgentTree(tree);
    tree.write(P + 3, "stat", std::to_string(P + 3) + " (sleep) S " + std::to_string(P + 1)); // no start time
    // What happened, in order: "record <pids>" and "stop <pid>".
    std::vector<std::string> events;
    ProcessHost host{tree.root(), [&](int32_t pid, int signal) {
                         if (signal != SIGSTOP) return 0;
                         events.push_back("stop " + std::to_string(pid - P));
                         // The shell starts a child just as the agent stops.
                         if (pid == P + 1) tree.add({P + 4, "node", P + 1});
                         return 0;
                     }};
    std::vector<ProcessIdentity> recorded;
    auto stopped = ProcessFreezer::freeze(P, host, [&](const std::vector<ProcessIdentity>& batch) {
        std::string line = "record";
        for (const auto& process : batch) line += " " + std::to_string(process.pid - P);
        events.push_back(line);
        recorded.insert(recorded.end(), batch.begin(), batch.end());
    });
    EXPECT_EQ(events, (std::vector<std::string>{"record 0 2 1 3", "stop 0", "stop 2", "stop 1", "stop 3", "record 4",
                                                "stop 4"}));
    EXPECT_EQ(stopped, (std::vector<int32_t>{P, P + 2, P + 1, P + 3, P + 4}));
    EXPECT_EQ(recorded, (std::vector<ProcessIdentity>{
                            {P, 52702}, {P + 2, 52702}, {P + 1, 52702}, {P + 3, std::nullopt}, {P + 4, 52702}}));
}

TEST(ProcessFreezer, FreezeRefusesProtectedRoots) {
    FakeProcTree tree;
    addAgentTree(tree);
    tree.add({1, "claude", 0});
    for (int32_t root : {P + 50, 1, 0, -1, ::getpid(), ::getppid()}) {
        SCOPED_TRACE(root);
        SignalRecorder recorder;
        EXPECT_EQ(ProcessFreezer::freeze(root, recorder.host(tree.root())), std::vector<int32_t>{});
        EXPECT_EQ(recorder.sent, Sent{});
    }
}

TEST(ProcessFreezer, ThawContinuesTheRootLast) {
    FakeProcTree tree;
    addAgentTree(tree);
    struct Case {
        const char* label;
        int32_t root;
        std::vector<int32_t> alsoThaw;
        Sent sent;
    };
    const Case cases[] = {
        {"stored pids first, then new descendants, the root last",
         {P},
         {P + 9, P + 1, P, 1, 0, -1, ::getpid(), ::getppid(), P + 9},
         {{P + 9, SIGCONT}, {P + 1, SIGCONT}, {P + 2, SIGCONT}, {P + 3, SIGCONT}, {P, SIGCONT}}},
        {"nothing stored", P, {}, {{P + 2, SIGCONT}, {P + 1, SIGCONT}, {P + 3, SIGCONT}, {P, SIGCONT}}},
        {"a protected root is left alone", ::getppid(), {P + 3}, {{P + 3, SIGCONT}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SignalRecorder recorder;
        ProcessFreezer::thaw(c.root, c.alsoThaw, recorder.host(tree.root()));
        EXPECT_EQ(recorder.sent, c.sent);
    }
}

TEST(ProcessFreezer, ThawOfStoredPidsKeepsTheirOrder) {
    FakeProcTree tree;
    SignalRecorder recorder;
    ProcessFreezer::thaw({P + 3, 0, P + 1, 1, -1, ::getpid(), ::getppid(), P + 3}, recorder.host(tree.root()));
    EXPECT_EQ(recorder.sent, (Sent{{P + 3, SIGCONT}, {P + 1, SIGCONT}, {P + 3, SIGCONT}}));
}
