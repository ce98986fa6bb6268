/*
 * Tests UnixSocketClient::trySend against a FakePeer socket and against a listener that never
 * accepts. Each case in the first test changes the modes of the peer's folder or adds links before
 * sending, then checks that the message reaches the peer only when its folder is the user's own. A
 * link whose target's folder does not exist gives the system error from connect. The second test
 * fills a listener's backlog and checks that trySend fails with EAGAIN well within its bound.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OrviaKit/SocketError.hpp"
#include "OrviaKit/UnixSocketClient.hpp"
#include "OrviaKit/UnixSocketIO.hpp"
#include "OrviaKitTests/FakePeer.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"

using namespace orvia;
using namespace orvia::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The folder holding the socket, and the folder a link leads to, must be the
// user's own when the client connects; otherwise nothing is sent.
TEST(UnixSocketClient, SendsOnlyThroughFoldersThatAreTheUsersOwn) {
    struct Case {
        const char* name;
        /// Prepares the peer's folder and the link folder; returns the path to connect to.
        std::function<std::string(const fs::path& peerFolder, const fs::path& links, const std::string& socket)> prepare;
        /// The outcome: the why of `Untrusted` (with "FOLDER" for the peer's
        /// folder), "served", or "missing".
        std::string outcome;
    };
    // A sticky bit does not save the socket's own folder; a link from the user's own temporary
    // folder is served; a link into a folder that does not exist fails at connect with ENOENT, not
    // as Untrusted.
    const Case cases[] = {
        {"own folder", [](auto&, auto&, auto& socket) { return socket; }, "served"},
        {"folder others can write",
         [](auto& folder, auto&, auto& socket) {
             fs::permissions(folder, fs::perms(0777));
             return socket;
         },
         "will not use FOLDER: other users can write to it (mode 777)"},
        {"folder others can write, sticky",
         [](auto& folder, auto&, auto& socket) {
             fs::permissions(folder, fs::perms(01777));
             return socket;
         },
         "will not use FOLDER: other users can write to it (mode 777)"},
        {"a link into the own folder",
         [](auto&, auto& links, auto& socket) {
             fs::create_symlink(socket, links / "orviad.sock");
             return (links / "orviad.sock").string();
         },
         "served"},
        {"a link into a folder others can write",
         [](auto& folder, auto& links, auto& socket) {
             fs::permissions(folder, fs::perms(0777));
             fs::create_symlink(socket, links / "orviad.sock");
             return (links / "orviad.sock").string();
         },
         "will not use FOLDER: other users can write to it (mode 777)"},
        {"a link into a folder that is gone",
         [](auto&, auto& links, auto&) {
             fs::create_symlink(links / "gone/orviad.sock", links / "orviad.sock");
             return (links / "orviad.sock").string();
         },
         "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePeer peer(R"({"ok":{}})");
        TemporaryDirectory links;
        // The folder holding the peer's socket; its modes are changed in some cases and set back
        // at the end of each pass.
        const fs::path folder = fs::path(peer.path()).parent_path();
        const std::string path = c.prepare(folder, links.path(), peer.path());
        auto reply = UnixSocketClient::trySend("hello", path, 5);
        if (c.outcome == "served") {
            EXPECT_TRUE(reply);
            EXPECT_EQ(peer.lines(), std::vector<std::string>{"hello"});
            continue;
        }
        ASSERT_FALSE(reply);
        if (c.outcome == "missing") {
            EXPECT_EQ(reply.error(), SocketError::Reason(SocketError::System{"connect", ENOENT}));
        } else {
            std::string why = c.outcome;
            // "FOLDER" is six characters long; it is replaced by the real path before the
            // comparison.
            why.replace(why.find("FOLDER"), 6, folder.string());
            EXPECT_EQ(reply.error(), SocketError::Reason(SocketError::Untrusted{why}));
        }
        // A refused or failed send leaves the peer with no lines at all.
        EXPECT_TRUE(peer.lines().empty());
        fs::permissions(folder, fs::perms(0700));
    }
}

// A server whose backlog stays full is no service, whatever the exchange's
// time-out: the client gives up within its short bound.
TEST(UnixSocketClient, AFullBacklogCountsAsNoServiceWithinTheBound) {
    TemporaryDirectory folder;
    const std::string path = (folder.path() / "full.sock").string();
    UnixSocketIO::FileDescriptor server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    auto address = UnixSocketIO::socketAddress(path);
    ASSERT_EQ(::bind(server.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    // A backlog of 0 lets the queue fill after very few connections.
    ASSERT_EQ(::listen(server.get(), 0), 0);
    // Never accepted: connections fill the backlog until one is refused.
    std::vector<UnixSocketIO::FileDescriptor> waiting;
    // Non-blocking sockets make a connect on a full backlog fail at once instead of waiting; the
    // loop stops at the first failure, and 64 attempts set an upper limit.
    for (int i = 0; i < 64; ++i) {
        UnixSocketIO::FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) break;
        // The connections are kept open, and so still fill the backlog, until the test ends.
        waiting.push_back(std::move(connection));
    }

    const auto start = Clock::now();
    auto reply = UnixSocketClient::trySend("hello", path, 5);
    const auto elapsed = Clock::now() - start;
    ASSERT_FALSE(reply);
    // A full backlog gives EAGAIN from connect, and trySend returns it within 1.5 seconds.
    EXPECT_EQ(reply.error(), SocketError::Reason(SocketError::System{"connect", EAGAIN}));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
}
