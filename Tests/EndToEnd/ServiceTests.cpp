#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/JournalEntry.hpp"
#include "OrviaKit/DaemonResponse.hpp"
#include "TestSupport/MockLogind.hpp"

namespace orvia::testing {
namespace {

/// The one-letter state of a process ('T' when stopped); '?' when gone.
char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

/// A shell with two children, all in their own process group, killed at the end.
class ProcessTree {
public:
    ProcessTree() {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execl("/bin/sh", "sh", "-c", "sleep 300 & sleep 300 & wait", nullptr);
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
        eventually([&] { return members().size() == 3; });
    }
    ~ProcessTree() {
        ::kill(-pid_, SIGKILL);
        ::kill(-pid_, SIGCONT);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t root() const { return pid_; }

    /// The shell and its children.
    std::vector<pid_t> members() const {
        std::vector<pid_t> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            pid_t pid = std::atoi(entry.path().filename().c_str());
            if (pid > 0 && ::getpgid(pid) == pid_ && processState(pid) != 'Z') found.push_back(pid);
        }
        return found;
    }
    bool allIn(char state) const {
        auto all = members();
        return all.size() == 3 &&
               std::all_of(all.begin(), all.end(), [&](pid_t pid) { return processState(pid) == state; });
    }
    bool noneStopped() const {
        auto all = members();
        return std::none_of(all.begin(), all.end(), [&](pid_t pid) { return processState(pid) == 'T'; });
    }

private:
    pid_t pid_ = -1;
};

const char* kPauseA = R"({"command":{"_0":{"pause":{"_0":{"agent":"claude","session":"a"}}}}})";
const char* kResumeA = R"({"command":{"_0":{"resume":{"_0":{"agent":"claude","session":"a"}}}}})";

TEST(Service, ASecondStartSaysItIsAlreadyRunningAndLeavesTheFirstAlone) {
    ServiceHome home;
    ServiceUnderTest first(home);
    ASSERT_TRUE(first.ready());
    auto second = runChild({servicePath()}, home.environment());
    EXPECT_EQ(second.out, "orviad is already running\n");
    EXPECT_EQ(second.status, 0);
    EXPECT_TRUE(std::filesystem::exists(home.socket()));
    EXPECT_EQ(first.request(R"({"ping":{}})"), R"({"ok":{}})");
}

TEST(Service, OfTwoStartedTogetherExactlyOneRuns) {
    ServiceHome home;
    ServiceUnderTest one(home), two(home);
    ASSERT_TRUE(one.ready());
    std::this_thread::sleep_for(300ms);
    auto oneEnded = one.waitExit(1000ms), twoEnded = two.waitExit(1000ms);
    ASSERT_NE(oneEnded.has_value(), twoEnded.has_value());
    auto& loser = oneEnded ? one : two;
    EXPECT_EQ(*loser.waitExit(), 0);
    EXPECT_EQ(loser.output(), "orviad is already running\n");
    EXPECT_EQ((oneEnded ? two : one).request(R"({"ping":{}})"), R"({"ok":{}})");
}

TEST(Service, AnswersPingAndCallsUndecodableLinesBadRequests) {
    ServiceHome home;
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    EXPECT_EQ(service.request(R"({"ping":{}})"), R"({"ok":{}})");
    for (std::string line :
         {R"({"status":{},"ping":{}})", "", "null", R"({"report":{"since":"2026-03-01T10:00:00.5Z"}})"})
        EXPECT_EQ(service.request(line), R"({"error":{"_0":"bad request"}})") << line;
    EXPECT_TRUE(service.logged("orviad 0.5.0 starting"));
    EXPECT_TRUE(service.logged("remote channels: none"));
}

TEST(Service, AnotherUserIsForbiddenEvenWhenItCanOpenTheSocket) {
    ServiceHome home;
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    const std::string client = "import socket,sys\n"
                               "s=socket.socket(socket.AF_UNIX)\n"
                               "s.connect(sys.argv[1])\n"
                               "s.sendall(b'{\"ping\":{}}\\n')\n"
                               "sys.stdout.write(s.makefile().readline())\n";
    auto result = runChild({"/usr/bin/setpriv", "--reuid=65534", "--inh-caps=+dac_override",
                            "--ambient-caps=+dac_override", "/usr/bin/python3", "-c", client, home.socket()},
                           home.environment());
    EXPECT_EQ(result.out, "{\"error\":{\"_0\":\"forbidden\"}}\n") << result.err;
}

TEST(Service, ASocketLeftByAKilledServiceDoesNotBlockARestart) {
    ServiceHome home;
    {
        ServiceUnderTest killed(home);
        ASSERT_TRUE(killed.ready());
        killed.signal(SIGKILL);
        killed.waitExit();
    }
    ASSERT_TRUE(std::filesystem::exists(home.socket()));
    ServiceUnderTest restarted(home);
    EXPECT_TRUE(restarted.ready());
}

TEST(Service, HookEventsFromTheToolReachTheEngineAndShowInStatus) {
    ServiceHome home;
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    auto hook = runTool({"hook", "--agent", "claude"}, home.environment(),
                        R"({"hook_event_name":"UserPromptSubmit","session_id":"s1","cwd":"/w/app","prompt":"go"})");
    EXPECT_EQ(hook.status, 0) << hook.err;
    auto current = status(service);
    ASSERT_EQ(current.runs.size(), 1u);
    EXPECT_EQ(current.runs[0].run.key.description(), "claude:s1");
    EXPECT_EQ(current.runs[0].run.status, RunStatus::working);
    EXPECT_EQ(current.runs[0].run.cwd, "/w/app");
    EXPECT_TRUE(current.plan.preventIdleSleep);
    EXPECT_TRUE(service.logged("event claude:s1 promptSubmitted"));
}

TEST(Service, AWorkingRunHoldsOneLogindInhibitorUntilItEnds) {
    MockLogind logind;
    ServiceHome home;
    ServiceUnderTest service(home, {{"DBUS_SYSTEM_BUS_ADDRESS", logind.bus().address()}});
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.request(hookLine("a", "promptSubmitted")), R"({"ok":{}})");
    auto plan = status(service).plan;
    ASSERT_TRUE(plan.preventIdleSleep);
    ASSERT_FALSE(plan.reasons.empty());
    auto locks = logind.waitForInhibitors(1);
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0], (MockInhibitor{"idle:sleep", "Orvia", "Orvia: " + plan.reasons[0], "block"}));

    ASSERT_EQ(service.request(hookLine("a", "sessionEnded")), R"({"ok":{}})");
    EXPECT_TRUE(logind.waitForInhibitors(0).empty());
}

TEST(Service, PauseStopsARealProcessTreeAndResumeContinuesIt) {
    ServiceHome home;
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    ProcessTree tree;
    ASSERT_EQ(service.request(hookLine("a", "promptSubmitted", tree.root())), R"({"ok":{}})");
    ASSERT_EQ(service.request(kPauseA), R"({"ok":{}})");
    EXPECT_TRUE(eventually([&] { return tree.allIn('T'); }));
    auto stored = readFile(home.state());
    for (pid_t pid : tree.members()) EXPECT_NE(stored.find(std::to_string(pid)), std::string::npos) << stored;
    EXPECT_TRUE(service.logged("froze claude:a (3 processes)"));

    ASSERT_EQ(service.request(kResumeA), R"({"ok":{}})");
    EXPECT_TRUE(eventually([&] { return tree.noneStopped(); }));
    EXPECT_EQ(readFile(home.state()), "{}");
    EXPECT_TRUE(service.logged("thawed claude:a"));
}

TEST(Service, EachTerminationSignalContinuesStoppedAgentsRemovesTheSocketAndExitsZero) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ServiceHome home;
        ServiceUnderTest service(home);
        ASSERT_TRUE(service.ready());
        ProcessTree tree;
        service.request(hookLine("a", "promptSubmitted", tree.root()));
        service.request(kPauseA);
        ASSERT_TRUE(eventually([&] { return tree.allIn('T'); }));
        service.signal(signal);
        EXPECT_EQ(service.waitExit(), 0) << strsignal(signal);
        EXPECT_TRUE(tree.noneStopped()) << strsignal(signal);
        EXPECT_FALSE(std::filesystem::exists(home.socket())) << strsignal(signal);
        EXPECT_TRUE(service.logged("shutting down: releasing holds and thawing agents"));
    }
}

TEST(Service, AfterAKillTheNextStartContinuesWhatWasLeftStopped) {
    ServiceHome home;
    ProcessTree tree;
    {
        ServiceUnderTest killed(home);
        ASSERT_TRUE(killed.ready());
        killed.request(hookLine("a", "promptSubmitted", tree.root()));
        killed.request(kPauseA);
        ASSERT_TRUE(eventually([&] { return tree.allIn('T'); }));
        killed.signal(SIGKILL);
        killed.waitExit();
    }
    EXPECT_TRUE(tree.allIn('T'));
    ServiceUnderTest restarted(home);
    ASSERT_TRUE(restarted.ready());
    EXPECT_TRUE(tree.noneStopped());
    EXPECT_TRUE(restarted.logged("thawing 3 process(es) left frozen by a previous run"));
    EXPECT_EQ(readFile(home.state()), "{}");
}

TEST(Service, AJournalPastFiveMebibytesRotatesAndReportsStillReadBothGenerations) {
    ServiceHome home;
    auto journal = home.journal();
    {
        // Earlier entries, then filler past the bound.
        std::ofstream out(journal, std::ios::binary);
        JournalEntry old{.date = std::chrono::system_clock::now() - std::chrono::hours(2),
                         .kind = JournalEntry::Kind::runStarted,
                         .run = RunKey{AgentKind::claude(), "old"},
                         .cwd = "/w/old"};
        out << OrviaJSON::encode(toJSON(old), false) << "\n";
        out << std::string(5'242'880, 'x') << "\n";
    }
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    service.request(hookLine("new", "promptSubmitted"));
    EXPECT_TRUE(std::filesystem::exists(journal.string() + ".1"));
    EXPECT_LT(std::filesystem::file_size(journal), 1000u);

    auto since = formatISODate(std::chrono::system_clock::now() - std::chrono::hours(3));
    auto response = OrviaJSON::decode<DaemonResponse>(service.request(R"({"report":{"since":")" + since + "\"}}"));
    auto report = std::get<DaemonResponse::Report>(response).report;
    std::set<std::string> runs;
    for (const auto& run : report.runs) runs.insert(run.run.description());
    EXPECT_EQ(runs, (std::set<std::string>{"claude:old", "claude:new"}));
}

TEST(Service, TheFileChannelReceivesWhatTheSettingsRouteToThePhone) {
    struct Case {
        const char* name;
        bool forceAway;
        std::optional<std::string> notifyWhen;
        bool permissionSent;
    };
    for (const auto& [name, forceAway, notifyWhen, permissionSent] :
         {Case{"at the machine", false, std::nullopt, false}, Case{"forced away", true, std::nullopt, true},
          Case{"forced away, never", true, "never", false}, Case{"at the machine, always", false, "always", true}}) {
        ServiceHome home;
        auto file = home.path() / "phone.txt";
        std::map<std::string, std::string> extra{{"ORVIA_TEST_REMOTE", file.string()}};
        if (forceAway) extra["ORVIA_FORCE_AWAY"] = "1";
        if (notifyWhen) std::ofstream(home.config()) << R"({"remote":{"notifyWhen":")" + *notifyWhen + R"("}})";
        ServiceUnderTest service(home, extra);
        ASSERT_TRUE(service.ready()) << name;
        EXPECT_TRUE(service.logged("remote channels: file")) << name;
        ASSERT_EQ(service.request(hookLine("a", "permissionRequested")), R"({"ok":{}})");
        auto lines = channelLines(file);
        auto permission =
            std::count(lines.begin(), lines.end(), "[warning] Claude needs you | Waiting for permission. | buttons: ");
        EXPECT_EQ(permission, permissionSent ? 1 : 0) << name;

        // The test notification goes to every channel whatever the settings.
        EXPECT_EQ(service.request(R"({"testNotification":{}})"), R"({"text":{"_0":"Sent to: local, file"}})");
        lines = channelLines(file);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "[info] Test from Orvia | Notifications are working. | buttons: ") << name;
    }
}

/// The thread of `pid` whose name is `name`; -1 when there is none.
pid_t threadNamed(pid_t pid, const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::string comm = readFile(task.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) return std::atoi(task.path().filename().c_str());
    }
    return -1;
}

TEST(Service, AQueueSilentForOverAMinuteEndsTheServiceWithSeventy) {
    // Real time: the watchdog's bound is a minute and the program has no
    // switch to shorten it. Only the service's queue thread is held (a
    // ptrace stop holds one thread, where a stop signal would hold them
    // all); the watchdog's own thread goes on.
    ServiceHome home;
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    pid_t queue = threadNamed(service.pid(), "orvia.daemon");
    ASSERT_GT(queue, 0);
    ASSERT_EQ(::ptrace(PTRACE_SEIZE, queue, nullptr, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, queue, nullptr, nullptr), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(queue, &status, __WALL), queue);

    // A request now waits behind the held queue.
    std::thread client([&] { service.request(R"({"ping":{}})", 90); });
    std::optional<int> exitStatus;
    ASSERT_TRUE(eventually(
        [&] {
            // The held thread is this test's to reap once the process ends.
            ::waitpid(queue, nullptr, __WALL | WNOHANG);
            exitStatus = service.waitExit(0ms);
            return exitStatus.has_value();
        },
        90s));
    client.join();
    EXPECT_EQ(exitStatus, 70);
    auto lines = service.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("HANG: engine queue silent for 6") ||
                lines.back().starts_with("HANG: engine queue silent for 7"))
        << lines.back();
    EXPECT_TRUE(lines.back().ends_with("s; exiting so systemd restarts orviad"));
}

} // namespace
} // namespace orvia::testing
