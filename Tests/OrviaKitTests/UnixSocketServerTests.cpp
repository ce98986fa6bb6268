#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "OrviaKit/SocketError.hpp"
#include "OrviaKit/UnixSocketClient.hpp"
#include "OrviaKit/UnixSocketIO.hpp"
#include "OrviaKit/UnixSocketServer.hpp"
#include "OrviaKitTests/SocketTestSupport.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/Eventually.hpp"

using namespace orvia;
using namespace std::chrono_literals;
using orvia::testing::TemporaryDirectory;
using UnixSocketIO::FileDescriptor;
using orvia::testing::rawConnection;

namespace {

/// What a handler saw, and the replies it kept to answer later.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::vector<uint32_t> uids;
    std::vector<SocketReply> kept;

    void record(std::string line, uint32_t uid) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
        uids.push_back(uid);
        changed.notify_all();
    }
    void keep(SocketReply reply) {
        std::lock_guard lock(mutex);
        kept.push_back(std::move(reply));
        changed.notify_all();
    }
    /// The reply kept `index`-th, once the handler has kept it.
    SocketReply take(std::size_t index) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5s, [&] { return kept.size() > index; });
        if (kept.size() <= index) throw std::runtime_error("no request arrived");
        return std::move(kept[index]);
    }
};

class UnixSocketServerTest : public ::testing::Test {
protected:
    TemporaryDirectory directory;
    std::string path = (directory.path() / "s.sock").string();
    std::shared_ptr<Received> received = std::make_shared<Received>();

    /// A server that records every request and answers it with `answer(line)`.
    std::unique_ptr<UnixSocketServer> answering(std::function<std::string(const std::string&)> answer,
                                                uint16_t mode = 0600) {
        auto seen = received;
        return std::make_unique<UnixSocketServer>(path, mode, [seen, answer](std::string line, uint32_t uid, SocketReply reply) {
            seen->record(line, uid);
            reply.send(answer(line));
        });
    }

    /// A server that records every request and keeps its reply unanswered.
    std::unique_ptr<UnixSocketServer> keeping() {
        auto seen = received;
        return std::make_unique<UnixSocketServer>(path, 0600, [seen](std::string line, uint32_t uid, SocketReply reply) {
            seen->record(std::move(line), uid);
            seen->keep(std::move(reply));
        });
    }
};

template <class F>
SocketError thrownSocketError(F&& operation) {
    try {
        operation();
    } catch (const SocketError& error) {
        return error;
    }
    throw std::runtime_error("no SocketError thrown");
}

TEST(SocketError, DescriptionTexts) {
    struct Case {
        SocketError error;
        const char* text;
    };
    const Case cases[] = {
        {SocketError::pathTooLong("/tmp/x.sock"), "socket path too long: /tmp/x.sock"},
        {SocketError::system("bind", EADDRINUSE), "bind failed: Address already in use"},
        {SocketError::system("connect", ENOENT), "connect failed: No such file or directory"},
        {SocketError::closed(), "connection closed before a reply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(c.error.what(), c.text);
        EXPECT_EQ(c.error.description(), c.text);
    }
}

TEST_F(UnixSocketServerTest, OneLineEachWay) {
    struct Case {
        const char* request;
        const char* reply;
        const char* received; // by the client
    };
    const Case cases[] = {
        {"{\"status\":{}}", "{\"ok\":{}}", "{\"ok\":{}}"},
        {"", "", ""},
        {"ping", "first\nsecond", "first"}, // the client drops bytes after the newline
    };
    auto server = answering([&](const std::string& line) {
        for (const auto& c : cases)
            if (line == c.request) return std::string(c.reply);
        return std::string("unexpected");
    });
    server->start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(UnixSocketClient::send(c.request, path, 5), c.received);
    }
    std::lock_guard lock(received->mutex);
    EXPECT_EQ(received->lines, (std::vector<std::string>{cases[0].request, cases[1].request, cases[2].request}));
    EXPECT_EQ(received->uids, std::vector<uint32_t>(3, ::geteuid()));
}

TEST_F(UnixSocketServerTest, RequestFraming) {
    struct Case {
        const char* name;
        std::string sent;
        bool halfClose;
        std::string line; // as the handler sees it
    };
    const Case cases[] = {
        {"bytes after the newline ignored", "first\nsecond\n", false, "first"},
        {"empty line", "\n", false, ""},
        {"no newline, client half-closes", "unterminated", true, "unterminated"},
    };
    auto server = answering([](const std::string&) { return std::string("done"); });
    server->start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileDescriptor connection = rawConnection(path);
        UnixSocketIO::setTimeout(connection.get(), 5);
        ASSERT_TRUE(UnixSocketIO::writeAll(connection.get(), c.sent));
        if (c.halfClose) ::shutdown(connection.get(), SHUT_WR);
        EXPECT_EQ(UnixSocketIO::readLine(connection.get()), "done");
        std::lock_guard lock(received->mutex);
        EXPECT_EQ(received->lines.back(), c.line);
    }
}

TEST_F(UnixSocketServerTest, PathLengthLimit) {
    // Pad the file name so the whole path has exactly the given number of bytes.
    auto pathOf = [&](std::size_t bytes) {
        std::string prefix = directory.path().string() + "/";
        return prefix + std::string(bytes - prefix.size(), 's');
    };

    path = pathOf(103);
    auto fits = answering([](const std::string& line) { return line; });
    fits->start();
    EXPECT_EQ(UnixSocketClient::send("echo", path, 5), "echo");

    path = pathOf(104);
    const std::string expected = "socket path too long: " + path;
    UnixSocketServer tooLong(path, 0600, [](std::string, uint32_t, SocketReply) {});
    SocketError serverError = thrownSocketError([&] { tooLong.start(); });
    EXPECT_STREQ(serverError.what(), expected.c_str());
    EXPECT_GE(tooLong.fd(), 0); // kept until stop()
    tooLong.stop();
    EXPECT_EQ(tooLong.fd(), -1);

    SocketError clientError = thrownSocketError([&] { UnixSocketClient::send("x", path, 1); });
    EXPECT_STREQ(clientError.what(), expected.c_str());
    EXPECT_EQ(clientError, SocketError::pathTooLong(path));
}

TEST_F(UnixSocketServerTest, SocketFileModeWhateverTheUmask) {
    struct Case {
        uint16_t mode;
        mode_t umask;
    };
    const Case cases[] = {{0600, 0}, {0666, 0}, {0666, 077}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::oct << "mode " << c.mode << " umask " << c.umask);
        orvia::testing::ScopedUmask mask(c.umask);
        auto server = answering([](const std::string&) { return std::string(); }, c.mode);
        server->start();
        EXPECT_EQ(orvia::testing::permissionBits(path), c.mode);
        server->stop();
    }
}

TEST_F(UnixSocketServerTest, StartReplacesStaleFile) {
    std::ofstream(path) << "left over";
    auto server = answering([](const std::string&) { return std::string("fresh"); });
    server->start();
    EXPECT_EQ(UnixSocketClient::send("", path, 5), "fresh");
}

TEST_F(UnixSocketServerTest, ReplyLaterFromAnotherThread) {
    auto server = keeping();
    server->start();
    auto answer = std::async(std::launch::async, [&] { return UnixSocketClient::send("approve?", path, 5); });
    std::thread later([reply = received->take(0)]() mutable {
        std::this_thread::sleep_for(300ms);
        reply.send("allow");
    });
    EXPECT_EQ(answer.get(), "allow");
    later.join();
}

TEST_F(UnixSocketServerTest, ClientTimeOutIsClosedAndLateReplyIsHarmless) {
    auto server = keeping();
    server->start();
    auto started = std::chrono::steady_clock::now();
    SocketError error = thrownSocketError([&] { UnixSocketClient::send("slow", path, 0.3); });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(error, SocketError::closed());
    EXPECT_STREQ(error.what(), "connection closed before a reply");

    // The client has closed its socket: answering now raises no SIGPIPE.
    SocketReply late = received->take(0);
    late.send("too late");
    EXPECT_FALSE(late.pending());
    late.send("only once"); // does nothing
}

TEST_F(UnixSocketServerTest, UnansweredConnectionClosesAtOnce) {
    struct Case {
        const char* name;
        std::function<void(SocketReply)> handle;
    };
    const Case cases[] = {
        {"reply destroyed unanswered", [](SocketReply) {}},
        {"handler throws", [](SocketReply) { throw std::runtime_error("handler failed"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnixSocketServer server(path, 0600, [&c](std::string, uint32_t, SocketReply reply) { c.handle(std::move(reply)); });
        server.start();
        auto started = std::chrono::steady_clock::now();
        SocketError error = thrownSocketError([&] { UnixSocketClient::send("anything", path, 5); });
        EXPECT_EQ(error, SocketError::closed());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        server.stop();
    }
}

TEST_F(UnixSocketServerTest, StopIsPromptAndLeavesAcceptedConnections) {
    auto server = keeping();
    server->start();
    auto answer = std::async(std::launch::async, [&] { return UnixSocketClient::send("waiting", path, 5); });
    SocketReply pending = received->take(0);
    FileDescriptor halfSent = rawConnection(path);
    ASSERT_TRUE(UnixSocketIO::writeAll(halfSent.get(), "{\"sta"));

    auto started = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(server->fd(), -1);

    SocketError error = thrownSocketError([&] { UnixSocketClient::send("after", path, 1); });
    EXPECT_EQ(error, SocketError::system("connect", ENOENT));
    EXPECT_STREQ(error.what(), "connect failed: No such file or directory");

    pending.send("still answered");
    EXPECT_EQ(answer.get(), "still answered");
    // A request still arriving when the server stopped goes unanswered.
    EXPECT_TRUE(orvia::testing::closedWithin(halfSent.get(), 2000ms));
    std::lock_guard lock(received->mutex);
    EXPECT_EQ(received->lines, std::vector<std::string>{"waiting"});
}

TEST_F(UnixSocketServerTest, AWaitingReplyLearnsOnceThatItsPeerHungUp) {
    struct Case {
        const char* name;
        bool answerFirst;      // the reply goes out before the peer closes
        bool halfClose;        // the peer only shuts its sending side
        bool handlerAfterwards; // the handler is set once the peer is gone
        int told;
    };
    const Case cases[] = {
        {"the peer closes while the reply waits", false, false, false, 1},
        {"the peer was gone before anyone asked", false, false, true, 1},
        {"the peer still reads after a half-close", false, true, false, 0},
        {"the peer closes after its answer", true, false, false, 0},
    };
    auto server = keeping();
    server->start();
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.name);
        FileDescriptor connection = rawConnection(path);
        UnixSocketIO::setTimeout(connection.get(), 5);
        ASSERT_TRUE(UnixSocketIO::writeAll(connection.get(), "approve?\n"));
        SocketReply reply = received->take(index);
        auto told = std::make_shared<std::atomic<int>>(0);
        auto handler = [told] { ++*told; };
        if (!c.handlerAfterwards) reply.onHangUp(handler);
        if (c.answerFirst) {
            reply.send("allow");
            EXPECT_EQ(UnixSocketIO::readLine(connection.get()), "allow");
        }
        const auto descriptors = orvia::testing::entriesIn("/proc/self/fd");
        if (c.halfClose)
            ::shutdown(connection.get(), SHUT_WR);
        else
            connection.reset();
        if (c.handlerAfterwards) {
            // The server notices by itself (its watch lets go of its copy of
            // the connection); asking afterwards still hears of it.
            ASSERT_TRUE(orvia::testing::eventually(
                [&] { return orvia::testing::entriesIn("/proc/self/fd") <= descriptors - 2; }));
            reply.onHangUp(handler);
        }
        if (c.told > 0) {
            EXPECT_TRUE(orvia::testing::eventually([&] { return *told == c.told; }));
        }
        // Nothing more comes, whether or not something came.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(*told, c.told);
        if (c.halfClose) {
            reply.send("deny");
            EXPECT_EQ(UnixSocketIO::readLine(connection.get()), "deny");
        }
    }
}

TEST_F(UnixSocketServerTest, APeerOfAUidNotServedIsClosedAtAcceptBeforeItSendsAnything) {
    const uint32_t self = ::geteuid();
    struct Case {
        const char* name;
        std::optional<std::set<uint32_t>> served;
        bool answered;
    };
    const Case cases[] = {
        {"every uid", std::nullopt, true},
        {"this uid among others", std::set<uint32_t>{0, self, self + 1}, true},
        {"only another uid", std::set<uint32_t>{self + 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto seen = received;
        UnixSocketServer server(
            path, 0600, [seen](std::string line, uint32_t uid, SocketReply reply) {
                seen->record(line, uid);
                reply.send("served");
            },
            SocketServerLimits{.servedUIDs = c.served});
        server.start();
        // Not a byte sent: a peer not served is not even given the time to send its line.
        FileDescriptor silent = rawConnection(path);
        if (c.answered) {
            EXPECT_EQ(UnixSocketClient::send("hello", path, 5), "served");
            EXPECT_FALSE(orvia::testing::closedWithin(silent.get(), 200ms));
        } else {
            EXPECT_TRUE(orvia::testing::closedWithin(silent.get(), 2000ms));
            EXPECT_THROW(UnixSocketClient::send("hello", path, 5), SocketError);
        }
        server.stop();
    }
    std::lock_guard lock(received->mutex);
    EXPECT_EQ(received->lines, (std::vector<std::string>{"hello", "hello"}));
}

} // namespace
