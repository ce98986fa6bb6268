#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OrviaKit/ConnectionBound.hpp"
#include "OrviaKit/UnixSocketClient.hpp"
#include "OrviaKit/UnixSocketIO.hpp"
#include "OrviaKit/UnixSocketServer.hpp"
#include "OrviaKitTests/SocketTestSupport.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/Eventually.hpp"

namespace orvia {
namespace {

using namespace std::chrono_literals;
using testing::rawConnection;
using UnixSocketIO::FileDescriptor;

TEST(ConnectionBound, AQuarterOfTheLimitAndAtLeastTwoHundredFiftySixDescriptorsStayForTheProcess) {
    struct Case {
        std::size_t openFileLimit;
        std::size_t connections;
    };
    for (const auto& [limit, connections] : std::vector<Case>{
             {1024, 384}, {4096, 1536}, {20000, 4096}, {524288, 4096}, {300, 22}, {256, 8}, {0, 8}})
        EXPECT_EQ(ConnectionBound::forOpenFileLimit(limit), connections) << limit;
}

/// A server that keeps at most two connections: it echoes every line but
/// "hold", whose reply it keeps unsent.
class BoundedServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<UnixSocketServer>(
            path, 0600,
            [this](std::string line, uint32_t, SocketReply reply) {
                if (line != "hold") return reply.send(line);
                std::lock_guard lock(mutex);
                held.push_back(std::move(reply));
            },
            SocketServerLimits{.connections = bound, .busyReply = "busy"});
        server->start();
    }
    void TearDown() override {
        server->stop();
        std::lock_guard lock(mutex);
        held.clear();
    }

    std::size_t heldCount() {
        std::lock_guard lock(mutex);
        return held.size();
    }

    /// Whether the server is through with every connection made so far: an
    /// exchange made now is answered, since the backlog is taken in order.
    void settle() { ASSERT_EQ(UnixSocketClient::send("settled", path, 5), "settled"); }

    testing::TemporaryDirectory directory;
    std::string path = (directory.path() / "bounded.sock").string();
    std::shared_ptr<ConnectionBound> bound = std::make_shared<ConnectionBound>(2);
    std::mutex mutex;
    std::vector<SocketReply> held;
    std::unique_ptr<UnixSocketServer> server;
};

// Past the bound, the connection idle longest whose request has not come is
// told the busy line and closed, so a short request made now is answered.
TEST_F(BoundedServerTest, AConnectionIdleLongestGivesWayToANewRequest) {
    FileDescriptor oldest = rawConnection(path);
    settle();
    FileDescriptor newer = rawConnection(path);
    settle();

    EXPECT_EQ(UnixSocketClient::send("ping", path, 5), "ping");
    UnixSocketIO::setTimeout(oldest.get(), 5);
    EXPECT_EQ(UnixSocketIO::readLine(oldest.get()), "busy");
    EXPECT_EQ(testing::closedWithin(newer.get(), 200ms), std::nullopt);
    EXPECT_GE(bound->turnedAwayCount(), 1u);
}

// With every connection held by requests being served, a new one is told
// the busy line at once and closed; once one is answered, requests are
// served again.
TEST_F(BoundedServerTest, WithNothingIdleANewConnectionIsToldTheServiceIsBusy) {
    std::vector<std::optional<std::string>> waiting(2);
    std::vector<std::thread> clients;
    for (auto& reply : waiting)
        clients.emplace_back([&] {
            try {
                reply = UnixSocketClient::send("hold", path, 10);
            } catch (const std::exception&) {
            }
        });
    ASSERT_TRUE(testing::eventually([&] { return heldCount() == 2; }));

    EXPECT_EQ(UnixSocketClient::send("ping", path, 5), "busy");
    EXPECT_EQ(bound->turnedAwayCount(), 1u);

    {
        std::lock_guard lock(mutex);
        held.front().send("done");
    }
    EXPECT_TRUE(testing::eventually([&] {
        try {
            return UnixSocketClient::send("ping", path, 5) == "ping";
        } catch (const std::exception&) {
            return false;
        }
    }));
    {
        std::lock_guard lock(mutex);
        held.back().send("done");
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(waiting, (std::vector<std::optional<std::string>>{"done", "done"}));
}

} // namespace
} // namespace orvia
