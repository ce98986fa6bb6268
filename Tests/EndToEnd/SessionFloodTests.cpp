#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "OrviaCore/OrviaJSON.hpp"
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
constexpr int sessions = 2000;
constexpr std::size_t openRunLimit = 1000;

// One living agent opens 2,000 sessions with the largest texts, over several
// connections at once. Throughout, the service answers a status and a hook
// well within their clients' limits, its memory stays bounded and it keeps
// at most 1,000 runs open, saying so once. When the agent exits, each phone
// channel gets one message counting the runs that stopped.
TEST(SessionFlood, ManySessionsOfOneAgentStayAnsweredBoundedAndEndInOneMessagePerChannel) {
    FakeTelegram telegram;
    FakeNtfy ntfy;
    ServiceHome home;
    std::ofstream(home.config()) << R"({"localNotifications":false,"remote":{"telegram":{"enabled":true,"botToken":")" +
                                        std::string(FakeTelegram::token) +
                                        R"(","chatID":42},"ntfy":{"enabled":true,"server":")" + ntfy.base() +
                                        R"(","topic":"alerts"}}})";
    std::filesystem::permissions(home.config(), std::filesystem::perms(0600));
    ServiceUnderTest service(home, {{"ORVIA_TEST_TELEGRAM_API", telegram.base()}, {"ORVIA_FORCE_AWAY", "1"}});
    ASSERT_TRUE(service.ready());
    std::optional<OwnedProcess> agent;
    agent.emplace(std::vector<std::string>{"/bin/sleep", "600"}, home.environment(), home.path() / "agent.log");
    const pid_t agentPID = agent->pid();

    Worst worst;
    std::atomic<bool> failed{false};
    std::atomic<int> next{0};
    // One request's round trip, noted as `what`; a failure or a wait past
    // the limit stops the flood.
    auto timed = [&](const std::string& what, const std::string& line) {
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
    };

    std::atomic<bool> flooding{true};
    std::thread watcher([&] {
        while (flooding && !failed) {
            timed("status", R"({"status":{}})");
            timed("hook", hookLine("probe", "promptSubmitted", agentPID));
            const int64_t rss = statusKilobytes(service.pid(), "VmRSS");
            {
                std::lock_guard lock(worst.mutex);
                worst.rssKilobytes = std::max(worst.rssKilobytes, rss);
            }
            if (rss > memoryLimitKilobytes) {
                ADD_FAILURE() << "orviad holds " << rss << " kB";
                failed = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::vector<std::thread> senders;
    for (int connection = 0; connection < 4; ++connection)
        senders.emplace_back([&] {
            for (int index = next++; index < sessions && !failed; index = next++)
                timed("flood hook", largestPrompt(index, agentPID));
        });
    for (auto& sender : senders) sender.join();
    flooding = false;
    watcher.join();
    const int64_t peak = statusKilobytes(service.pid(), "VmHWM");
    std::cout << "worst round trips: status " << worst.seconds["status"] << " s, hook " << worst.seconds["hook"]
              << " s, flood hook " << worst.seconds["flood hook"] << " s; VmRSS at most " << worst.rssKilobytes
              << " kB, VmHWM " << peak << " kB\n";
    ASSERT_FALSE(failed);
    EXPECT_LE(peak, memoryLimitKilobytes);

    const auto before = status(service);
    EXPECT_EQ(before.runs.size() + before.runsLeftOut, openRunLimit);
    // The flood's log lines rotate the log: what is left of it, both
    // generations, says the bound at most once and never a line per run.
    const auto logFile = OrviaPaths::daemonLogPath(home.dirs());
    const std::string log = readFile(logFile.string() + ".1") + readFile(logFile);
    auto count = [&](const std::string& part) {
        std::size_t found = 0;
        for (auto at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++found;
        return found;
    };
    EXPECT_LE(count(" keeping at most 1000 open runs: "), 1u);
    EXPECT_EQ(count(" more than 1000 open runs \n"), 0u);
    // Every run still open works: the flood's newest and the probe.
    const int working = static_cast<int>(openRunLimit);

    agent.reset();
    const std::string title = std::to_string(working) + " Claude runs stopped mid-run";
    auto stoppedOnNtfy = [&] {
        std::vector<Json> found;
        for (const auto& published : ntfy.publishes())
            if (published.value("title", "").find("stopped mid-run") != std::string::npos) found.push_back(published);
        return found;
    };
    auto stoppedOnTelegram = [&] {
        std::vector<std::string> found;
        for (const auto& call : telegram.calls("sendMessage"))
            if (const std::string text = call.body["text"]; text.find("stopped mid-run") != std::string::npos)
                found.push_back(text);
        return found;
    };
    ASSERT_TRUE(eventually([&] { return !stoppedOnNtfy().empty() && !stoppedOnTelegram().empty(); }));
    ASSERT_TRUE(eventually([&] { return status(service).runs.empty(); }));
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

} // namespace
} // namespace orvia::testing
