// A client of the user's own that opens more idle connections than a unit's
// soft limit of open files allows takes nothing the service's own work
// needs: a working run stays open through the ticks, the phone stays on, and
// pings and hooks are answered throughout.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "OrviaFiles/FileTime.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/UnixSocketIO.hpp"
#include "OrviaRemoteTests/FakeNtfy.hpp"
#include "TestSupport/OwnedProcess.hpp"

namespace orvia::testing {
namespace {

constexpr int idleConnections = 1100;

/// One connection to `socket` that sends nothing; closed with it. Invalid
/// when the service did not take it within the limit.
FileDescriptor idleConnection(const std::string& socket) {
    const auto address = UnixSocketIO::socketAddress(socket);
    FileDescriptor connection;
    eventually(
        [&] {
            connection = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            // A full backlog: the service has not taken the last ones yet.
            if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0)
                return true;
            connection = FileDescriptor();
            return false;
        },
        std::chrono::seconds(5));
    return connection;
}

struct FloodCase {
    const char* name;
    /// The service's limit of open files, soft and hard, as a unit gives it.
    const char* openFiles;
    /// Whether the service has to turn connections away: it cannot raise
    /// its soft limit far enough.
    bool turnsAway;
};

/// The test holds every idle connection itself: its own soft limit is
/// raised for it, as far as the hard limit goes.
class ConnectionFlood : public ::testing::TestWithParam<FloodCase> {
protected:
    void SetUp() override {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit raised = saved_;
        raised.rlim_cur = raised.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &raised);
        if (raised.rlim_cur < idleConnections + 256)
            GTEST_SKIP() << "this process may open only " << raised.rlim_cur << " files";
    }
    void TearDown() override { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

TEST_P(ConnectionFlood, AWorkingRunThePhoneAndRequestsOutlastMoreIdleConnectionsThanTheSoftLimit) {
    FakeNtfy ntfy;
    ServiceHome home;
    std::ofstream(home.config()) << R"({"localNotifications":false,"remote":{"ntfy":{"enabled":true,"server":")" +
                                        ntfy.base() + R"(","topic":"alerts"}}})";
    std::filesystem::permissions(home.config(), std::filesystem::perms(0600));
    OwnedProcess agent({"/bin/sleep", "600"}, home.environment(), home.path() / "agent.log");
    ServiceUnderTest service(home, {},
                             {"/usr/bin/prlimit", std::string("--nofile=") + GetParam().openFiles, servicePath()});
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.request(hookLine("mine", "promptSubmitted", agent.pid())), R"({"ok":{}})");
    ASSERT_EQ(status(service).remoteChannels, std::vector<std::string>{"ntfy"});

    std::vector<FileDescriptor> idle;
    for (int count = 0; count < idleConnections; ++count) {
        auto connection = idleConnection(home.socket());
        if (connection.get() < 0) {
            // What the others hold still tells on the run and the phone.
            ADD_FAILURE() << "the service took only " << count << " connections";
            break;
        }
        idle.push_back(std::move(connection));
    }
    const auto floodedAt = std::chrono::system_clock::now();
    // A tick looks at the run's process while the connections are open: it
    // marks the open runs' file as seen.
    const auto runs = OrviaPaths::openRuns(home.dirs());
    EXPECT_TRUE(eventually([&] { return FileTime::modifiedAt(runs) > floodedAt; }));
    EXPECT_EQ(service.request(R"({"ping":{}})", 1), R"({"ok":{}})");
    EXPECT_EQ(service.request(hookLine("mine", "toolStarted", agent.pid())), R"({"ok":{}})");

    idle.clear();
    ASSERT_TRUE(service.ready());
    const auto after = status(service);
    ASSERT_EQ(after.runs.size(), 1u);
    EXPECT_EQ(after.runs[0].run.key.session, "mine");
    EXPECT_EQ(after.runs[0].run.status, RunStatus::working);
    EXPECT_EQ(after.remoteChannels, std::vector<std::string>{"ntfy"});
    EXPECT_EQ(after.configProblem, std::nullopt);
    EXPECT_EQ(after.fileProblems, std::vector<std::string>{});
    EXPECT_EQ(readFile(home.journal()).find("runEnded"), std::string::npos);

    const auto turnedAway = "Connections: " + std::to_string(after.connectionsTurnedAway) +
                            " turned away: more clients connected at once than the service keeps open";
    const auto notes = after.notes();
    const auto lines = service.lines();
    const auto logged = std::ranges::count_if(
        lines, [](const std::string& line) { return line.starts_with("turning connections away: "); });
    if (GetParam().turnsAway) {
        EXPECT_GT(after.connectionsTurnedAway, 0u);
        EXPECT_NE(std::ranges::find(notes, turnedAway), notes.end());
        EXPECT_EQ(logged, 1);
    } else {
        EXPECT_EQ(after.connectionsTurnedAway, 0u);
        EXPECT_EQ(logged, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SoftLimits, ConnectionFlood,
    ::testing::Values(FloodCase{"raisedToTheHardLimit", "1024:4096", false},
                      FloodCase{"heldAtItsHardLimit", "1024:1024", true}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvia::testing
