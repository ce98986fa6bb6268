#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaKit/UnixSocketIO.hpp"
#include "OrviaKitTests/SocketTestSupport.hpp"
#include "TestSupport/OwnedProcess.hpp"

namespace orvia::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

/// One hook request opening `count` runs from `first` on, each with 4 KiB
/// of session id and folder and 16 KiB of message.
std::string openingRuns(int first, int count, pid_t agent) {
    Json events = Json::array();
    for (int index = first; index < first + count; ++index) {
        const std::string number = std::to_string(index);
        events.push_back(Json{{"agent", "claude"},
                              {"sessionID", number + "-" + std::string(4096, 's')},
                              {"kind", "promptSubmitted"},
                              {"timestamp", nowText()},
                              {"cwd", "/w/" + std::string(4096, 'd') + "/proj-" + number},
                              {"pid", agent},
                              {"message", std::string(16 * 1024, 'm')}});
    }
    return OrviaJSON::encode(Json{{"hook", Json{{"events", events}}}}, false);
}

/// One field of /proc/<pid>/status in kB ("VmHWM"); 0 when gone.
int64_t statusKilobytes(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":")) return std::stoll(line.substr(field.size() + 1));
    return 0;
}

/// Whether `fd` has bytes to read or was ended, without reading anything.
bool answered(int fd) {
    pollfd readable{fd, POLLIN, 0};
    return ::poll(&readable, 1, 0) > 0;
}

/// At most `bytes` of what waits on `fd`, left there.
std::string peeked(int fd, std::size_t bytes) {
    std::string text(bytes, '\0');
    const ssize_t count = ::recv(fd, text.data(), bytes, MSG_PEEK | MSG_DONTWAIT);
    text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return text;
}

/// The answer of a service short of memory for replies.
constexpr const char* busyAnswer = R"({"error":{"_0":"the background service is busy; try again in a moment"}})";

// A reply's overall bound for a status of about 4 MiB: 10 s, and 16 s more
// at 256 KiB a second.
constexpr auto statusWriteBound = 26s;
// What the clients' round trips must stay under on a busy machine, below
// the 5 s they allow.
constexpr double roundTripLimit = 3.0;
constexpr int openRuns = 1000;
constexpr int64_t memoryBoundKilobytes = 224 * 1024;
// What a ping or hook may wait however many read slowly, on a busy machine.
constexpr double fairRoundTripLimit = 1.0;

/// A service with 1,000 open runs of one living agent, each with the
/// longest texts: its status is about 4 MiB.
class LargeStatus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.ready());
        for (int first = 0; first < openRuns; first += 50)
            ASSERT_EQ(service.request(openingRuns(first, 50, agent.pid()), 30), R"({"ok":{}})");
        statusBytes = service.request(R"({"status":{}})").size();
        ASSERT_GT(statusBytes, 3'000'000u);
    }

    ServiceHome home;
    ServiceUnderTest service{home, {{"ORVIA_FORCE_AWAY", "1"}}};
    OwnedProcess agent{std::vector<std::string>{"/bin/sleep", "600"}, home.environment(), home.path() / "agent.log"};
    std::size_t statusBytes = 0;
};

// A client asks for the status and reads 40 KB of it every 0.9 s.
// Meanwhile pings and hooks are answered well within their limits and a
// status asked by an ordinary client arrives whole; the slow reader is
// given up within the reply's bound, and the service lives on.
TEST_F(LargeStatus, ASlowReaderHoldsNoOtherRequestAndIsGivenUpWithinItsBound) {
    UnixSocketIO::FileDescriptor slow = rawConnection(home.socket());
    ASSERT_TRUE(UnixSocketIO::writeAll(slow.get(), "{\"status\":{}}\n"));
    const auto asked = Clock::now();
    std::atomic<bool> reading{true};
    std::size_t slowlyRead = 0;
    std::optional<Clock::time_point> givenUp;
    std::thread reader([&] {
        std::vector<char> block(40'000);
        UnixSocketIO::setTimeout(slow.get(), 30);
        for (ssize_t count; (count = ::read(slow.get(), block.data(), block.size())) > 0;) {
            slowlyRead += static_cast<std::size_t>(count);
            if (!givenUp) givenUp = hungUpWithin(slow.get(), 0ms);
            std::this_thread::sleep_for(900ms);
        }
        if (!givenUp) givenUp = Clock::now();
        reading = false;
    });

    std::vector<std::string> late;
    std::map<std::string, double> worst;
    auto timed = [&](const std::string& what, const std::string& line, const std::string& expected) {
        const auto start = Clock::now();
        const std::string reply = service.request(line, 5);
        const double taken = std::chrono::duration<double>(Clock::now() - start).count();
        worst[what] = std::max(worst[what], taken);
        if (taken > roundTripLimit || (!expected.empty() && reply != expected))
            late.push_back(what + " took " + std::to_string(taken) + " s: " + reply.substr(0, 100));
        return reply;
    };
    bool wholeStatus = false;
    // As the service lives: a ping and a hook every 3 s, while the reader
    // holds its reply and a while after.
    const auto until = asked + statusWriteBound + 15s;
    while (Clock::now() < until && (reading || Clock::now() < *givenUp + 6s)) {
        timed("ping", R"({"ping":{}})", R"({"ok":{}})");
        timed("hook", hookLine("probe", "promptSubmitted", agent.pid()), R"({"ok":{}})");
        if (!wholeStatus) wholeStatus = timed("status", R"({"status":{}})", "").size() > 3'000'000u;
        std::this_thread::sleep_for(3s);
    }
    reader.join();
    std::cout << "worst round trips: ping " << worst["ping"] << " s, hook " << worst["hook"] << " s, status "
              << worst["status"] << " s; the slow reader was given up after "
              << std::chrono::duration<double>(givenUp.value_or(asked) - asked).count() << " s, having read "
              << slowlyRead << " of " << statusBytes << " bytes\n";

    EXPECT_TRUE(late.empty()) << late.front();
    EXPECT_TRUE(wholeStatus);
    EXPECT_LT(slowlyRead, statusBytes);
    ASSERT_TRUE(givenUp);
    EXPECT_LT(*givenUp - asked, statusWriteBound + 5s);
    EXPECT_EQ(service.request(R"({"ping":{}})"), R"({"ok":{}})");
    EXPECT_EQ(service.output().find("HANG"), std::string::npos);
}

// Statuses asked every second by four clients through a flood of hooks
// opening new long runs, with eight clients that never read the statuses
// they asked for: the service's memory stays within its bound.
TEST_F(LargeStatus, AskedThroughoutAFloodKeepsMemoryWithinItsBound) {
    std::vector<UnixSocketIO::FileDescriptor> unread;
    for (int client = 0; client < 8; ++client) {
        unread.push_back(rawConnection(home.socket()));
        ASSERT_TRUE(UnixSocketIO::writeAll(unread.back().get(), "{\"status\":{}}\n"));
    }
    std::atomic<bool> flooding{true};
    std::atomic<int> unanswered{0};
    std::vector<std::thread> askers;
    for (int client = 0; client < 4; ++client)
        askers.emplace_back([&] {
            while (flooding) {
                if (service.request(R"({"status":{}})").size() < 3'000'000u) ++unanswered;
                std::this_thread::sleep_for(1s);
            }
        });
    for (int first = openRuns; first < 3 * openRuns; first += 50)
        EXPECT_EQ(service.request(openingRuns(first, 50, agent.pid()), 30), R"({"ok":{}})");
    flooding = false;
    for (auto& asker : askers) asker.join();

    const int64_t peak = statusKilobytes(service.pid(), "VmHWM");
    std::cout << "VmHWM " << peak << " kB\n";
    EXPECT_EQ(unanswered.load(), 0);
    EXPECT_LE(peak, memoryBoundKilobytes);
}

// A hundred clients ask for the status at once and read it slowly, each
// 256 KB every 0.9 s. Meanwhile a ping and a hook each second are answered
// within a second, and every reader gets the status whole: it is built once
// for them all, and held once.
TEST_F(LargeStatus, AHundredSlowReadersGetTheStatusWholeAndHoldNoPingOrHookPastASecond) {
    constexpr int readers = 100;
    std::vector<UnixSocketIO::FileDescriptor> slow;
    for (int reader = 0; reader < readers; ++reader) {
        slow.push_back(rawConnection(home.socket()));
        ASSERT_TRUE(UnixSocketIO::writeAll(slow.back().get(), "{\"status\":{}}\n"));
    }
    const auto asked = Clock::now();
    std::vector<std::string> received(readers);
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        std::vector<char> block(256 * 1024);
        std::vector<bool> ended(readers, false);
        for (int left = readers; left > 0 && Clock::now() < asked + statusWriteBound + 15s;) {
            for (int index = 0; index < readers; ++index) {
                if (ended[index]) continue;
                const ssize_t count = ::recv(slow[index].get(), block.data(), block.size(), MSG_DONTWAIT);
                if (count > 0) received[index].append(block.data(), static_cast<std::size_t>(count));
                if (count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    ended[index] = true;
                    --left;
                }
            }
            std::this_thread::sleep_for(900ms);
        }
        reading = false;
    });

    std::vector<std::string> late;
    std::map<std::string, double> worst;
    auto timed = [&](const std::string& what, const std::string& line) {
        const auto start = Clock::now();
        const std::string reply = service.request(line, 5);
        const double taken = std::chrono::duration<double>(Clock::now() - start).count();
        worst[what] = std::max(worst[what], taken);
        if (taken > fairRoundTripLimit || reply != R"({"ok":{}})")
            late.push_back(what + " took " + std::to_string(taken) + " s: " + reply.substr(0, 100));
    };
    // As the service lives: a ping and a hook each second while they read.
    while (reading) {
        timed("ping", R"({"ping":{}})");
        timed("hook", hookLine("probe", "promptSubmitted", agent.pid()));
        std::this_thread::sleep_for(1s);
    }
    reader.join();
    int whole = 0;
    for (const auto& bytes : received)
        if (bytes.starts_with(R"({"status":)") && bytes.ends_with("}\n") && bytes.size() > 3'000'000u) ++whole;
    std::cout << "worst round trips: ping " << worst["ping"] << " s, hook " << worst["hook"] << " s; " << whole
              << " of " << readers << " readers got the status whole in "
              << std::chrono::duration<double>(Clock::now() - asked).count() << " s\n";

    EXPECT_TRUE(late.empty()) << late.size() << " late, the first: " << late.front();
    EXPECT_EQ(whole, readers);
    EXPECT_EQ(service.output().find("HANG"), std::string::npos);
}

/// Clients that ask for something long and never read it, in rounds.
struct NeverReading {
    const char* name;
    int clients;
    int rounds;
    /// The request line of one client.
    std::function<std::string(int client)> line;
    /// How an answer that is not the busy error begins.
    std::string answer;
    /// How many of a round must get it rather than the busy error.
    int leastAnswered;
};

void PrintTo(const NeverReading& clients, std::ostream* out) { *out << clients.name; }

class LargeStatusNeverRead : public LargeStatus, public ::testing::WithParamInterface<NeverReading> {};

// Round after round, the clients ask at once and never read; each round ends
// once every one is answered, when they all go away. Meanwhile pings are
// answered each second, and the service's memory stays within its bound:
// each answer is built once for those who ask it together, and past the
// memory kept for replies the rest are told the service is busy.
TEST_P(LargeStatusNeverRead, KeepsMemoryWithinItsBoundAndPingsAnswered) {
    const NeverReading& clients = GetParam();
    double worstPing = 0;
    std::vector<std::string> failures;
    for (int round = 0; round < clients.rounds; ++round) {
        std::vector<UnixSocketIO::FileDescriptor> unread;
        for (int client = 0; client < clients.clients; ++client) {
            unread.push_back(rawConnection(home.socket()));
            ASSERT_TRUE(UnixSocketIO::writeAll(unread.back().get(), clients.line(client) + "\n"));
        }
        const bool allAnswered = eventually(
            [&] {
                const auto start = Clock::now();
                const std::string reply = service.request(R"({"ping":{}})", 5);
                const double taken = std::chrono::duration<double>(Clock::now() - start).count();
                worstPing = std::max(worstPing, taken);
                if (taken > roundTripLimit || reply != R"({"ok":{}})")
                    failures.push_back("a ping took " + std::to_string(taken) + " s: " + reply);
                return std::all_of(unread.begin(), unread.end(), [](const auto& fd) { return answered(fd.get()); });
            },
            patience, 1s);
        ASSERT_TRUE(allAnswered) << "round " << round;
        int full = 0;
        for (const auto& fd : unread) {
            const std::string begins = peeked(fd.get(), std::string(busyAnswer).size());
            if (begins.starts_with(clients.answer))
                ++full;
            else if (begins != busyAnswer)
                failures.push_back("round " + std::to_string(round) + " answered " + begins);
        }
        EXPECT_GE(full, clients.leastAnswered) << "round " << round;
    }
    const int64_t peak = statusKilobytes(service.pid(), "VmHWM");
    std::cout << "VmHWM " << peak << " kB; worst ping " << worstPing << " s\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first: " << failures.front();
    EXPECT_LE(peak, memoryBoundKilobytes);
    EXPECT_EQ(service.request(R"({"ping":{}})"), R"({"ok":{}})");
}

/// A report since 30 days ago, a second later for each client: as many
/// `orvia report 720` started over a minute.
std::string monthsReport(int client) {
    const auto since = std::chrono::system_clock::now() - std::chrono::hours(30 * 24) + std::chrono::seconds(client);
    return R"({"report":{"since":")" + formatISODate(std::chrono::time_point_cast<std::chrono::seconds>(since)) +
           "\"}}";
}

INSTANTIATE_TEST_SUITE_P(
    Clients, LargeStatusNeverRead,
    ::testing::Values(NeverReading{"SixtyMonthsReports", 60, 1, monthsReport, R"({"report":)", 1},
                      NeverReading{"RoundsOfTwoHundredStatuses", 200, 5,
                                   [](int) { return std::string(R"({"status":{}})"); }, R"({"status":)", 200}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvia::testing
