#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaKit/DaemonRequest.hpp"
#include "OrviaKit/UnixSocketClient.hpp"
#include "OrviaRemoteTests/FakeNtfy.hpp"
#include "OrviaRemoteTests/FakeTelegram.hpp"
#include "TestSupport/OwnedProcess.hpp"

namespace orvia::testing {
namespace {

using Clock = std::chrono::steady_clock;

/// One field of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); 0 when gone.
int64_t statusKilobytes(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":")) return std::stoll(line.substr(field.size() + 1));
    return 0;
}

/// `text` followed by `fill` up to `bytes` bytes, ending in `tail`.
std::string padded(const std::string& text, std::size_t bytes, char fill, const std::string& tail = "") {
    return text + std::string(bytes - text.size() - tail.size(), fill) + tail;
}

/// A prompt of session `index` with the largest texts a hook sends: 4 KiB of
/// session id, folder and transcript path, 16 KiB of message.
std::string largestPrompt(int index, pid_t agent) {
    const std::string number = std::to_string(index);
    Json event{{"agent", "claude"},
               {"sessionID", padded("flood-" + number + "-", 4096, 's')},
               {"kind", "promptSubmitted"},
               {"timestamp", nowText()},
               {"cwd", padded("/w/", 4096, 'd', "/proj-" + number)},
               {"pid", agent},
               {"message", std::string(16 * 1024, 'm')},
               {"transcriptPath", padded("/t/", 4096, 't', ".jsonl")}};
    return OrviaJSON::encode(Json{{"hook", Json{{"events", Json::array({event})}}}}, false);
}

/// A prompt of `session` with short texts.
std::string shortPrompt(const std::string& session, pid_t agent, const std::string& cwd) {
    return hookLine(session, "promptSubmitted", agent, cwd);
}

/// A prompt of `agent`'s `session` with short texts.
std::string agentPrompt(const std::string& agent, const std::string& session, pid_t pid, const std::string& cwd) {
    const Json event{{"agent", agent}, {"sessionID", session}, {"kind", "promptSubmitted"},
                     {"timestamp", nowText()}, {"cwd", cwd}, {"pid", pid}};
    return OrviaJSON::encode(Json{{"hook", Json{{"events", Json::array({event})}}}}, false);
}

/// The rows `text` takes on a terminal `columns` characters wide.
std::size_t rowsAt(const std::string& text, std::size_t columns) {
    std::size_t rows = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Every character here takes one column: count all but UTF-8's continuation bytes.
        const auto characters = std::count_if(text.begin() + start, text.begin() + end,
                                              [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
        rows += std::max<std::size_t>(1, (characters + columns - 1) / columns);
        start = end + 1;
    }
    return rows;
}

/// The longest wait seen for each kind of request, and the most memory.
struct Worst {
    std::mutex mutex;
    std::map<std::string, double> seconds;
    int64_t rssKilobytes = 0;

    void note(const std::string& what, double taken) {
        std::lock_guard lock(mutex);
        seconds[what] = std::max(seconds[what], taken);
    }
};

// Bounds with margin for a busy machine, below the 5 s the clients allow;
// measured far lower.
constexpr double roundTripLimit = 3.0;
constexpr int64_t memoryLimitKilobytes = 224 * 1024;
constexpr std::size_t openRunLimit = 1000;

/// A service with a Telegram and an ntfy channel, the user away, and the
/// timed requests of a test against it.
struct SessionFlood : ::testing::Test {
    FakeTelegram telegram;
    FakeNtfy ntfy;
    ServiceHome home;
    std::optional<ServiceUnderTest> service;
    Worst worst;
    std::atomic<bool> failed{false};

    void SetUp() override {
        std::ofstream(home.config())
            << R"({"localNotifications":false,"remote":{"telegram":{"enabled":true,"botToken":")" +
                   std::string(FakeTelegram::token) + R"(","chatID":42},"ntfy":{"enabled":true,"server":")" +
                   ntfy.base() + R"(","topic":"alerts"}}})";
        std::filesystem::permissions(home.config(), std::filesystem::perms(0600));
        service.emplace(home, std::map<std::string, std::string>{{"ORVIA_TEST_TELEGRAM_API", telegram.base()},
                                                                 {"ORVIA_FORCE_AWAY", "1"}});
        ASSERT_TRUE(service->ready());
    }

    /// Starts a process standing in for an agent in `agent`, ended with it.
    void startAgent(std::optional<OwnedProcess>& agent, const std::string& name) {
        agent.emplace(std::vector<std::string>{"/bin/sleep", "600"}, home.environment(), home.path() / (name + ".log"));
    }

    /// One request's round trip, noted as `what`; a failure or a wait past
    /// the limit fails the test and stops what floods.
    std::string timed(const std::string& what, const std::string& line) {
        const auto start = Clock::now();
        std::string reply;
        try {
            reply = UnixSocketClient::send(line, home.socket(), 5);
        } catch (const std::exception& error) {
            reply = std::string("failed: ") + error.what();
        }
        const double taken = std::chrono::duration<double>(Clock::now() - start).count();
        worst.note(what, taken);
        if (reply.find("error") != std::string::npos || reply.rfind("failed: ", 0) == 0 || taken > roundTripLimit) {
            ADD_FAILURE() << what << " took " << taken << " s: " << reply.substr(0, 200);
            failed = true;
        }
        return reply;
    }

    /// Sends `count` hook lines made by `line` over four connections at once.
    void flood(int count, const std::function<std::string(int)>& line) {
        std::atomic<int> next{0};
        std::vector<std::thread> senders;
        for (int connection = 0; connection < 4; ++connection)
            senders.emplace_back([&] {
                for (int index = next++; index < count && !failed; index = next++) timed("flood hook", line(index));
            });
        for (auto& sender : senders) sender.join();
    }

    std::string request(const DaemonRequest& request) {
        return service->request(OrviaJSON::encode(toJSON(request), false));
    }

    /// The stopped-mid-run messages each channel got.
    std::vector<Json> stoppedOnNtfy() {
        std::vector<Json> found;
        for (const auto& published : ntfy.publishes())
            if (published.value("title", "").find("stopped mid-run") != std::string::npos) found.push_back(published);
        return found;
    }
    std::vector<std::string> stoppedOnTelegram() {
        std::vector<std::string> found;
        for (const auto& call : telegram.calls("sendMessage"))
            if (const std::string text = call.body["text"]; text.find("stopped mid-run") != std::string::npos)
                found.push_back(text);
        return found;
    }
};

/// Until stopped, asks for a status and sends a hook (`hook()` makes its
/// line) every tenth of a second, each within the round-trip limit, noted
/// after `phase`, and notes the service's memory.
class Prober {
public:
    Prober(SessionFlood& test, std::string phase, std::function<std::string()> hook)
        : test_(test), phase_(std::move(phase)), hook_(std::move(hook)) {
        thread_ = std::thread([this] {
            while (!stop_ && !test_.failed) {
                test_.timed(phase_ + "status", R"({"status":{}})");
                test_.timed(phase_ + "hook", hook_());
                const int64_t rss = statusKilobytes(test_.service->pid(), "VmRSS");
                {
                    std::lock_guard lock(test_.worst.mutex);
                    test_.worst.rssKilobytes = std::max(test_.worst.rssKilobytes, rss);
                }
                if (rss > memoryLimitKilobytes) {
                    ADD_FAILURE() << "orviad holds " << rss << " kB";
                    test_.failed = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;
    ~Prober() { stop(); }

    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    SessionFlood& test_;
    const std::string phase_;
    std::function<std::string()> hook_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One living agent opens 2,000 sessions with the largest texts, over several
// connections at once. Throughout, the service answers a status and a hook
// well within their clients' limits, its memory stays bounded and it keeps
// at most 1,000 runs open: all of them work, so the others are not opened,
// which it says once and counts. When the agent exits, its 1,000 runs end
// while a status and a hook are still answered within their limits, and
// each phone channel gets one message counting them.
TEST_F(SessionFlood, ManySessionsOfOneAgentStayAnsweredBoundedAndEndInOneMessagePerChannel) {
    constexpr int sessions = 2000;
    std::optional<OwnedProcess> agent;
    startAgent(agent, "agent");
    const pid_t agentPID = agent->pid();
    {
        Prober prober(*this, "", [&] { return hookLine("probe", "promptSubmitted", agentPID); });
        flood(sessions, [&](int index) { return largestPrompt(index, agentPID); });
    }
    const int64_t peak = statusKilobytes(service->pid(), "VmHWM");
    std::cout << "worst round trips: status " << worst.seconds["status"] << " s, hook " << worst.seconds["hook"]
              << " s, flood hook " << worst.seconds["flood hook"] << " s; VmRSS at most " << worst.rssKilobytes
              << " kB, VmHWM " << peak << " kB\n";
    ASSERT_FALSE(failed);
    EXPECT_LE(peak, memoryLimitKilobytes);

    const auto before = status(*service);
    EXPECT_EQ(before.runs.size() + before.runsLeftOut, openRunLimit);
    // Every session, the probe's too, is counted once, open or not.
    EXPECT_EQ(before.runsNotOpened, sessions + 1 - openRunLimit);
    // The flood's log lines rotate the log: what is left of it, both
    // generations, says the bound at most once and never a line per run.
    const auto logFile = OrviaPaths::daemonLogPath(home.dirs());
    const std::string log = readFile(logFile.string() + ".1") + readFile(logFile);
    auto count = [&](const std::string& part) {
        std::size_t found = 0;
        for (auto at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++found;
        return found;
    };
    EXPECT_LE(count(" opening no new runs: "), 1u);
    EXPECT_EQ(count(" keeping at most 1000 open runs: "), 0u);
    EXPECT_EQ(count(" more than 1000 open runs \n"), 0u);
    // Every run still open works.
    const int working = static_cast<int>(openRunLimit);

    // A hook that opens no run goes on through the exit; the agent's own
    // session would open a run that ends with it.
    Prober prober(*this, "exit ", [] { return hookLine("never-opened", "sessionEnded"); });
    const auto exitAt = Clock::now();
    agent.reset();
    std::optional<double> releasedAfter;
    ASSERT_TRUE(eventually([&] {
        if (failed) return true;
        if (!releasedAfter)
            if (auto now = statusIfAnswered(*service); now && now->runs.empty() && !now->plan.preventIdleSleep)
                releasedAfter = std::chrono::duration<double>(Clock::now() - exitAt).count();
        return releasedAfter && !stoppedOnNtfy().empty() && !stoppedOnTelegram().empty();
    }));
    const double messagedAfter = std::chrono::duration<double>(Clock::now() - exitAt).count();
    prober.stop();
    ASSERT_FALSE(failed);
    std::cout << "after the agent's exit: released in " << *releasedAfter << " s, both messages in at most "
              << messagedAfter << " s; worst round trips meanwhile: status " << worst.seconds["exit status"]
              << " s, hook " << worst.seconds["exit hook"] << " s\n";
    const std::string title = std::to_string(working) + " Claude runs stopped mid-run";
    const auto published = stoppedOnNtfy();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].value("title", ""), title);
    const std::string message = published[0].value("message", "");
    EXPECT_TRUE(std::regex_search(message, std::regex("^(proj-[0-9]+|app), (proj-[0-9]+|app), (proj-[0-9]+|app) and " +
                                                      std::to_string(working - 3) + " more\\.")))
        << message.substr(0, 300);
    const auto sent = stoppedOnTelegram();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(title), std::string::npos) << sent[0].substr(0, 300);
}

// The user's runs, one in the middle of a tool and one paused, outlast
// another agent's flood of sessions past the bound and that agent's exit:
// neither is ended nor continued, and the computer stays held for the one
// that works.
TEST_F(SessionFlood, TheUsersWorkingAndPausedRunsOutlastAnotherAgentsFloodAndExit) {
    std::optional<OwnedProcess> mine, paused, other;
    startAgent(mine, "mine");
    startAgent(paused, "paused");
    startAgent(other, "other");
    const pid_t minePID = mine->pid(), pausedPID = paused->pid(), otherPID = other->pid();

    ASSERT_NE(timed("hook", shortPrompt("mine", minePID, "/w/app")).find("ok"), std::string::npos);
    ASSERT_NE(timed("hook", hookLine("mine", "toolStarted", minePID, "/w/app")).find("ok"), std::string::npos);
    ASSERT_NE(timed("hook", shortPrompt("paused", pausedPID, "/w/lib")).find("ok"), std::string::npos);
    const RunKey pausedKey{AgentKind::claude(), "paused"};
    ASSERT_EQ(request(DaemonRequest::Command{UserCommand::PauseRun{pausedKey}}), R"({"ok":{}})");
    auto stopped = [&] {
        const std::string stat = readFile("/proc/" + std::to_string(pausedPID) + "/stat");
        const auto close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
    };
    ASSERT_TRUE(eventually(stopped));

    const int sessions = static_cast<int>(openRunLimit) + 100;
    flood(sessions, [&](int index) { return shortPrompt("flood-" + std::to_string(index), otherPID, "/w/flood"); });
    ASSERT_FALSE(failed);
    const auto during = status(*service);
    EXPECT_EQ(during.runs.size() + during.runsLeftOut, openRunLimit);
    EXPECT_EQ(during.runsNotOpened, sessions + 2 - openRunLimit);

    other.reset();
    std::optional<DaemonStatus> after;
    ASSERT_TRUE(eventually([&] {
        after = statusIfAnswered(*service);
        return after && after->runs.size() == 2;
    }));
    std::map<std::string, orvia::Run> runs;
    for (const auto& view : after->runs) runs[view.run.key.session] = view.run;
    ASSERT_TRUE(runs.contains("mine") && runs.contains("paused"));
    EXPECT_EQ(runs["mine"].status, RunStatus::working);
    EXPECT_TRUE(runs["mine"].toolInFlight);
    EXPECT_EQ(runs["paused"].status, RunStatus::paused);
    EXPECT_TRUE(stopped());
    // No bus here can hold it: the plan is what asks for it.
    EXPECT_TRUE(after->plan.preventIdleSleep);
    EXPECT_EQ(after->plan.reasons, std::vector<std::string>{"Claude (app) working"});
    EXPECT_EQ(after->runsNotOpened, 0u);
}

// `orvia status` with 1,000 runs of another agent and one of the user's fits
// a screen of 24 rows of 80 columns, its status line counting every working
// run, and shows the user's run: open, among the runs and the reasons; not
// opened, in the note that names its agent. The status itself stays whole.
TEST_F(SessionFlood, StatusOfAThousandRunsOfAnotherAgentFitsAScreenAndShowsTheUsersRun) {
    std::optional<OwnedProcess> mine, other;
    startAgent(mine, "mine");
    startAgent(other, "other");
    const pid_t minePID = mine->pid(), otherPID = other->pid();
    auto screen = [&](const std::vector<std::string>& parts) {
        const auto result = runTool({"status"}, home.environment());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_LE(rowsAt(result.out, 80), 24u) << result.out;
        for (const auto& part : parts) EXPECT_NE(result.out.find(part), std::string::npos) << part << "\n" << result.out;
    };
    auto codex = [&](int index) { return agentPrompt("codex", "flood-" + std::to_string(index), otherPID, "/w/flood"); };

    ASSERT_NE(timed("hook", agentPrompt("claude", "mine", minePID, "/w/app")).find("ok"), std::string::npos);
    const int sessions = static_cast<int>(openRunLimit);
    flood(sessions, codex);
    ASSERT_FALSE(failed);
    const auto whole = status(*service);
    EXPECT_EQ(whole.runs.size(), openRunLimit);
    EXPECT_EQ(whole.plan.reasons.size(), openRunLimit);
    screen({"1000 agents running", ". Claude \u00B7 app \u00B7 working", "Claude (app) working; Codex: 999 runs working",
            "1 new Codex run not opened: "});

    // The user's run goes idle and a session of the other agent takes its
    // place; the user's next session is not opened.
    ASSERT_NE(timed("hook", hookLine("mine", "turnStopped", minePID)).find("ok"), std::string::npos);
    ASSERT_NE(timed("hook", codex(sessions)).find("ok"), std::string::npos);
    ASSERT_NE(timed("hook", agentPrompt("claude", "mine-2", minePID, "/w/app")).find("ok"), std::string::npos);
    screen({"1000 agents running", "2 new runs not opened (1 Claude, 1 Codex): ", "Codex: 1000 runs working"});
}

} // namespace
} // namespace orvia::testing
