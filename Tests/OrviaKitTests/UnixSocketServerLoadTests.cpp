#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "OrviaKit/ReplyLine.hpp"
#include "OrviaKit/ReplyMemory.hpp"
#include "OrviaKit/SocketError.hpp"
#include "OrviaKit/UnixSocketClient.hpp"
#include "OrviaKit/UnixSocketIO.hpp"
#include "OrviaKit/UnixSocketServer.hpp"
#include "OrviaKitTests/SocketTestSupport.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/DescriptorExhaustion.hpp"
#include "TestSupport/Eventually.hpp"

using namespace orvia;
using namespace std::chrono_literals;
using orvia::testing::closedWithin;
using orvia::testing::DescriptorExhaustion;
using orvia::testing::entriesIn;
using orvia::testing::rawConnection;
using orvia::testing::TemporaryDirectory;
using UnixSocketIO::FileDescriptor;
using Clock = std::chrono::steady_clock;

namespace {

/// A peer that sends its request one byte at a time, each `interval`, and
/// notes when the server closed it.
class Trickler {
public:
    Trickler(const std::string& path, std::chrono::milliseconds interval, std::chrono::milliseconds giveUp)
        : connection_(rawConnection(path)), thread_([this, interval, giveUp] { run(interval, giveUp); }) {}
    Trickler(const Trickler&) = delete;
    Trickler& operator=(const Trickler&) = delete;
    ~Trickler() { finish(); }

    /// How long after connecting the server closed it; nothing if it never did.
    std::optional<Clock::duration> closedAfter() {
        finish();
        if (!closed_) return std::nullopt;
        return *closed_ - connected_;
    }
    int bytesSent() {
        finish();
        return sent_;
    }

private:
    void finish() {
        if (thread_.joinable()) thread_.join();
    }
    void run(std::chrono::milliseconds interval, std::chrono::milliseconds giveUp) {
        while (Clock::now() - connected_ < giveUp) {
            if (!UnixSocketIO::writeAll(connection_.get(), "{")) {
                closed_ = Clock::now();
                return;
            }
            ++sent_;
            if ((closed_ = closedWithin(connection_.get(), interval))) return;
        }
    }

    // Noted before connecting: the server's deadline starts at its accept.
    Clock::time_point connected_ = Clock::now();
    FileDescriptor connection_;
    int sent_ = 0;
    std::optional<Clock::time_point> closed_;
    std::thread thread_;
};

/// What a client read until the end of the stream, when it reached that
/// end, and when it first saw that the server had ended the connection
/// (bytes already sent may still be waiting then).
struct PacedRead {
    std::string bytes;
    Clock::time_point endedAt;
    std::optional<Clock::time_point> serverEndedAt;
};

/// Reads at most `block` bytes each `interval` until the end of the stream.
PacedRead readPaced(int fd, std::size_t block, std::chrono::milliseconds interval) {
    PacedRead received;
    UnixSocketIO::setTimeout(fd, 30);
    auto buffer = std::make_unique<char[]>(block);
    for (ssize_t count; (count = ::read(fd, buffer.get(), block)) > 0;) {
        received.bytes.append(buffer.get(), static_cast<std::size_t>(count));
        if (!received.serverEndedAt) received.serverEndedAt = orvia::testing::hungUpWithin(fd, 0ms);
        std::this_thread::sleep_for(interval);
    }
    received.endedAt = Clock::now();
    if (!received.serverEndedAt) received.serverEndedAt = received.endedAt;
    return received;
}

/// A real server under load. Every test ends with the process's descriptors
/// and threads back at their starting counts.
class UnixSocketServerLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        descriptors = entriesIn("/proc/self/fd");
        threads = entriesIn("/proc/self/task");
    }

    void TearDown() override {
        if (server) server->stop();
        server.reset();
        {
            std::lock_guard lock(mutex);
            kept.clear();
        }
        // A joined thread may stay listed for a moment.
        orvia::testing::eventually(
            [&] { return entriesIn("/proc/self/fd") == descriptors && entriesIn("/proc/self/task") == threads; });
        EXPECT_EQ(entriesIn("/proc/self/fd"), descriptors);
        EXPECT_EQ(entriesIn("/proc/self/task"), threads);
    }

    /// Starts a server that echoes every request line, or keeps every reply
    /// unanswered when `keep` is set.
    void serve(SocketServerLimits limits = {}, bool keep = false) {
        server = std::make_unique<UnixSocketServer>(
            path, 0600,
            [this, keep](std::string line, uint32_t, SocketReply reply) {
                std::lock_guard lock(mutex);
                lines.push_back(line);
                if (keep)
                    kept.push_back(std::move(reply));
                else
                    reply.send(line);
            },
            limits);
        server->start();
    }

    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return lines;
    }

    SocketReply takeKept() {
        std::optional<SocketReply> reply;
        orvia::testing::eventually([&] {
            std::lock_guard lock(mutex);
            if (kept.empty()) return false;
            reply.emplace(std::move(kept.front()));
            kept.erase(kept.begin());
            return true;
        });
        if (!reply) throw std::runtime_error("no request arrived");
        return std::move(*reply);
    }

    TemporaryDirectory directory;
    std::string path = (directory.path() / "load.sock").string();
    std::size_t descriptors = 0;
    std::size_t threads = 0;
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<SocketReply> kept;
    std::unique_ptr<UnixSocketServer> server;
};

/// Whether the client gave up connecting because the server's backlog stayed
/// full past the client's bound: the server never saw that connection.
bool backlogFull(const SocketError& error) {
    const auto* failed = std::get_if<SocketError::System>(&error.reason());
    return failed && failed->call == "connect" && (failed->code == EAGAIN || failed->code == EWOULDBLOCK);
}

/// The exchanges among `texts` that came back unchanged. A client turned
/// away by a full backlog (on a busy machine the server may not drain it
/// within the client's bound) connects again until the deadline; any other
/// failure counts as unanswered.
int echoed(const std::string& path, const std::vector<std::string>& texts) {
    int count = 0;
    for (const auto& text : texts) {
        const auto deadline = Clock::now() + orvia::testing::patience;
        while (true) {
            try {
                if (UnixSocketClient::send(text, path, 10) == text) ++count;
            } catch (const SocketError& error) {
                if (backlogFull(error) && Clock::now() < deadline) continue;
            }
            break;
        }
    }
    return count;
}

TEST_F(UnixSocketServerLoadTest, EveryRequestOfManyBusyClientsIsAnswered) {
    serve();
    constexpr int clients = 48;
    constexpr int requests = 60;
    std::atomic<int> answered{0};
    std::vector<std::thread> running;
    for (int client = 0; client < clients; ++client)
        running.emplace_back([&, client] {
            std::vector<std::string> texts;
            for (int request = 0; request < requests; ++request)
                texts.push_back("client " + std::to_string(client) + " request " + std::to_string(request));
            answered += echoed(path, texts);
        });
    for (auto& thread : running) thread.join();
    EXPECT_EQ(answered.load(), clients * requests);
}

TEST_F(UnixSocketServerLoadTest, ClientsConnectingAllAtOnceAreAllAnswered) {
    serve();
    constexpr int clients = 300; // far beyond the listening backlog of 64
    std::latch ready(clients);
    std::atomic<int> answered{0};
    std::vector<std::thread> running;
    for (int client = 0; client < clients; ++client)
        running.emplace_back([&, client] {
            ready.arrive_and_wait();
            answered += echoed(path, {"client " + std::to_string(client)});
        });
    for (auto& thread : running) thread.join();
    EXPECT_EQ(answered.load(), clients);
}

TEST_F(UnixSocketServerLoadTest, SlowPeersDelayNoOneAndAreClosedAtTheirDeadline) {
    constexpr auto deadline = 2000ms;
    serve({.requestDeadline = deadline});

    struct HalfSent {
        FileDescriptor connection;
        Clock::time_point connected;
    };
    std::vector<HalfSent> halves;
    for (int peer = 0; peer < 64; ++peer) {
        auto connected = Clock::now();
        FileDescriptor connection = rawConnection(path);
        ASSERT_TRUE(UnixSocketIO::writeAll(connection.get(), R"({"hook":{"ev)"));
        halves.push_back({std::move(connection), connected});
    }
    // Busy all along: activity does not move the deadline of the whole line.
    Trickler trickler(path, 100ms, deadline + 5s);

    for (int request = 0; request < 5; ++request) {
        const std::string text = "well-behaved " + std::to_string(request);
        auto started = Clock::now();
        EXPECT_EQ(UnixSocketClient::send(text, path, 5), text);
        EXPECT_LT(Clock::now() - started, deadline / 2);
    }

    for (auto& half : halves) {
        auto closed = closedWithin(half.connection.get(), deadline + 5s);
        ASSERT_TRUE(closed);
        EXPECT_GE(*closed - half.connected, deadline);
        EXPECT_LT(*closed - half.connected, deadline + 2s);
    }
    auto trickled = trickler.closedAfter();
    ASSERT_TRUE(trickled);
    EXPECT_GE(*trickled, deadline);
    EXPECT_LT(*trickled, deadline + 2s);
    EXPECT_GT(trickler.bytesSent(), 5);

    std::vector<std::string> expected;
    for (int request = 0; request < 5; ++request) expected.push_back("well-behaved " + std::to_string(request));
    EXPECT_EQ(seen(), expected);
}

TEST_F(UnixSocketServerLoadTest, ARequestLineGetsTenSecondsInAll) {
    // The one test at the real pace: a byte every 2 seconds never resets the deadline.
    serve();
    const auto connected = Clock::now();
    FileDescriptor half = rawConnection(path);
    ASSERT_TRUE(UnixSocketIO::writeAll(half.get(), R"({"sta)"));
    Trickler trickler(path, 2000ms, 15s);

    auto started = Clock::now();
    EXPECT_EQ(UnixSocketClient::send("meanwhile", path, 5), "meanwhile");
    EXPECT_LT(Clock::now() - started, 1s);

    auto closed = closedWithin(half.get(), 15s);
    ASSERT_TRUE(closed);
    EXPECT_GE(*closed - connected, 10s);
    EXPECT_LT(*closed - connected, 12s);
    auto trickled = trickler.closedAfter();
    ASSERT_TRUE(trickled);
    EXPECT_GE(*trickled, 10s);
    EXPECT_LT(*trickled, 12s);
    EXPECT_EQ(seen(), std::vector<std::string>{"meanwhile"});
}

TEST_F(UnixSocketServerLoadTest, AcceptingOutlivesDescriptorExhaustion) {
    serve();
    std::vector<FileDescriptor> waiting;
    for (int client = 0; client < 8; ++client)
        waiting.emplace_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    {
        DescriptorExhaustion exhaustion;
        ASSERT_LT(::open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
        ASSERT_EQ(errno, EMFILE);
        sockaddr_un address = *UnixSocketIO::socketAddress(path);
        for (std::size_t client = 0; client < waiting.size(); ++client) {
            ASSERT_EQ(::connect(waiting[client].get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            ASSERT_TRUE(UnixSocketIO::writeAll(waiting[client].get(), "waiting " + std::to_string(client) + "\n"));
        }
        // The server cannot accept them while no descriptor is free.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(seen().empty());
    }
    for (std::size_t client = 0; client < waiting.size(); ++client) {
        UnixSocketIO::setTimeout(waiting[client].get(), 5);
        EXPECT_EQ(UnixSocketIO::readLine(waiting[client].get()), "waiting " + std::to_string(client));
    }
    EXPECT_EQ(UnixSocketClient::send("afterwards", path, 5), "afterwards");
}

TEST_F(UnixSocketServerLoadTest, RequestLinesAreBoundedEachAndTogether) {
    constexpr std::size_t lineBound = 32 * 1024;
    serve({.requestDeadline = 5000ms, .maxLineBytes = lineBound, .maxPendingBytes = 40 * 1024});

    struct Case {
        const char* name;
        std::string sent;
        bool answered;
    };
    const Case cases[] = {
        {"a line just under the bound", std::string(lineBound - 1, 'a') + "\n", true},
        {"the bound reached without a newline", std::string(lineBound, 'b'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileDescriptor connection = rawConnection(path);
        ASSERT_TRUE(UnixSocketIO::writeAll(connection.get(), c.sent));
        if (c.answered) {
            UnixSocketIO::setTimeout(connection.get(), 5);
            EXPECT_EQ(UnixSocketIO::readLine(connection.get()), std::string(lineBound - 1, 'a'));
        } else {
            // Closed at once, well before the deadline.
            EXPECT_TRUE(closedWithin(connection.get(), 2000ms));
        }
    }

    // Two lines still arriving that hold more than the bound together: the
    // larger goes, the smaller stays, and others are served meanwhile.
    FileDescriptor larger = rawConnection(path);
    FileDescriptor smaller = rawConnection(path);
    ASSERT_TRUE(UnixSocketIO::writeAll(larger.get(), std::string(30 * 1024, 'c')));
    ASSERT_TRUE(UnixSocketIO::writeAll(smaller.get(), std::string(15 * 1024, 'd')));
    EXPECT_TRUE(closedWithin(larger.get(), 2000ms));
    EXPECT_EQ(UnixSocketClient::send("served", path, 5), "served");
    EXPECT_FALSE(closedWithin(smaller.get(), 200ms));
    EXPECT_EQ(seen(), (std::vector<std::string>{std::string(lineBound - 1, 'a'), "served"}));
}

TEST_F(UnixSocketServerLoadTest, AReplyReachesASlowReaderWholeAndWaitsOnlyBrieflyForAPeerThatDoesNotRead) {
    constexpr ReplyWriteLimits limits{.stall = 1000ms, .grace = 1000ms};
    serve({.replyWrite = limits}, /*keep=*/true);

    // Far beyond the socket buffer, yet a reading client gets it whole.
    const std::string large(1024 * 1024, 'r');
    std::thread reading([&] { EXPECT_EQ(UnixSocketClient::send("large", path, 5), large); });
    takeKept().send(large);
    reading.join();

    // A client that reads slowly, long past the stall limit in all, still
    // gets it whole (a report of megabytes on a busy computer).
    const std::string longer(4 * 1024 * 1024, 'l');
    FileDescriptor slow = rawConnection(path);
    ASSERT_TRUE(UnixSocketIO::writeAll(slow.get(), "longer\n"));
    takeKept().send(longer);
    const auto readingFrom = Clock::now();
    const PacedRead slowly = readPaced(slow.get(), 65536, 25ms);
    EXPECT_GT(slowly.endedAt - readingFrom, limits.stall);
    EXPECT_EQ(slowly.bytes, longer + "\n");

    // One that reads nothing is given up after the stall limit; sending
    // never waits for it.
    FileDescriptor notReading = rawConnection(path);
    ASSERT_TRUE(UnixSocketIO::writeAll(notReading.get(), "large\n"));
    SocketReply reply = takeKept();
    const auto sent = Clock::now();
    reply.send(large);
    EXPECT_LT(Clock::now() - sent, limits.stall / 2);
    EXPECT_FALSE(reply.pending());
    const auto ended = orvia::testing::hungUpWithin(notReading.get(), limits.stall + 5s);
    ASSERT_TRUE(ended);
    EXPECT_GE(*ended - sent, limits.stall);
    EXPECT_LT(*ended - sent, limits.stall + 1s);
}

/// Connects and sends `request`, leaving the reply unread.
FileDescriptor askedAndNotRead(const std::string& path, const std::string& request) {
    FileDescriptor connection = rawConnection(path);
    if (!UnixSocketIO::writeAll(connection.get(), request + "\n")) throw std::runtime_error("request not sent");
    return connection;
}

TEST_F(UnixSocketServerLoadTest, ALongReplyHoldsNeitherItsSenderNorTheNextReply) {
    serve({}, /*keep=*/true);
    const std::string status(4 * 1024 * 1024, 's');
    FileDescriptor late = askedAndNotRead(path, "status");
    SocketReply reply = takeKept();

    const auto sent = Clock::now();
    reply.send(status);
    EXPECT_LT(Clock::now() - sent, 500ms);
    // The same thread answers the next request while the first reader has
    // taken nothing yet.
    std::thread pinging([&] { EXPECT_EQ(UnixSocketClient::send("ping", path, 5), "ok"); });
    takeKept().send("ok");
    pinging.join();
    EXPECT_LT(Clock::now() - sent, 1s);

    // A reader that starts late, but well within the stall limit, gets it whole.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(readPaced(late.get(), 65536, 0ms).bytes, status + "\n");
}

TEST_F(UnixSocketServerLoadTest, AReaderTakingTooLittleIsGivenUpAtTheOverallBound) {
    // Two seconds for 2 MiB at the floor rate, plus the grace; the stall
    // limit lies beyond.
    constexpr ReplyWriteLimits limits{.stall = 5000ms, .grace = 1000ms, .floorBytesPerSecond = 1024 * 1024};
    serve({.replyWrite = limits}, /*keep=*/true);
    const std::string report(2 * 1024 * 1024, 'r');
    FileDescriptor trickling = askedAndNotRead(path, "report");
    const auto sent = Clock::now();
    takeKept().send(report);

    // 80 KiB a second: never stalled, but far below the floor.
    const PacedRead received = readPaced(trickling.get(), 8 * 1024, 100ms);
    EXPECT_LT(received.bytes.size(), report.size());
    EXPECT_GE(*received.serverEndedAt - sent, 3s);
    EXPECT_LT(*received.serverEndedAt - sent, 4s);
}

TEST_F(UnixSocketServerLoadTest, RepliesBeingWrittenTogetherStayWithinTheirBound) {
    serve({.maxPendingReplyBytes = 3 * 1024 * 1024}, /*keep=*/true);
    struct Peer {
        FileDescriptor connection;
        std::string reply;
    };
    std::vector<Peer> peers;
    for (auto [size, fill] : {std::pair{1024 * 1024, 'a'}, {1200 * 1024, 'b'}, {1500 * 1024, 'c'}}) {
        peers.push_back({askedAndNotRead(path, std::string(1, fill)), std::string(size, fill)});
        takeKept().send(peers.back().reply);
    }

    // Together they would pass the bound: the one that would is given up.
    EXPECT_TRUE(orvia::testing::hungUpWithin(peers[2].connection.get(), orvia::testing::patience));
    EXPECT_LT(readPaced(peers[2].connection.get(), 65536, 0ms).bytes.size(), peers[2].reply.size());
    for (std::size_t kept = 0; kept < 2; ++kept)
        EXPECT_EQ(readPaced(peers[kept].connection.get(), 65536, 0ms).bytes, peers[kept].reply + "\n");
}

TEST_F(UnixSocketServerLoadTest, ALineSharedByManyRepliesIsCountedOnceAndReachesEachWhole) {
    constexpr std::size_t bound = 3 * 1024 * 1024;
    auto memory = ReplyMemory::make(bound);
    serve({.replyMemory = memory}, /*keep=*/true);
    const std::string status(2 * 1024 * 1024, 's');
    std::optional<ReplyLine> line = ReplyLine::counted(status, *memory->take(0));
    ASSERT_TRUE(line);

    // Four replies of 2 MiB each within 3 MiB: they share the one line.
    std::vector<FileDescriptor> peers;
    for (int peer = 0; peer < 4; ++peer) {
        peers.push_back(askedAndNotRead(path, "status"));
        takeKept().send(*line);
    }
    EXPECT_LT(memory->held(), bound);
    line.reset();
    for (auto& peer : peers) EXPECT_EQ(readPaced(peer.get(), 65536, 0ms).bytes, status + "\n");
    // Once the last is written, the memory is free again.
    EXPECT_TRUE(orvia::testing::eventually([&] { return memory->held() == 0; }));
}

TEST_F(UnixSocketServerLoadTest, APeerHangingUpMidReplyEndsThatWrite) {
    serve({}, /*keep=*/true);
    const std::size_t serving = entriesIn("/proc/self/fd");
    {
        FileDescriptor leaving = askedAndNotRead(path, "status");
        takeKept().send(std::string(4 * 1024 * 1024, 's'));
        char some[65536];
        ASSERT_GT(::read(leaving.get(), some, sizeof some), 0);
    }
    // The server lets go of the connection long before any limit of the write.
    EXPECT_TRUE(orvia::testing::eventually([&] { return entriesIn("/proc/self/fd") == serving; }));
}

TEST_F(UnixSocketServerLoadTest, StoppingGivesUpRepliesStillBeingWritten) {
    serve({}, /*keep=*/true);
    const std::string status(4 * 1024 * 1024, 's');
    FileDescriptor before = askedAndNotRead(path, "before");
    takeKept().send(status);
    FileDescriptor after = askedAndNotRead(path, "after");
    SocketReply later = takeKept();

    const auto stopping = Clock::now();
    server->stop();
    later.send(status);
    EXPECT_LT(Clock::now() - stopping, 2s);
    EXPECT_TRUE(orvia::testing::hungUpWithin(before.get(), orvia::testing::patience));
    EXPECT_TRUE(orvia::testing::hungUpWithin(after.get(), orvia::testing::patience));
}

} // namespace
