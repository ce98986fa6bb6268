#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "OrviaBus/BusConnection.hpp"
#include "OrviaKitTests/ScopedEnvironment.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/ForeignServer.hpp"

namespace orvia::testing {
namespace {

namespace fs = std::filesystem;

/// A socket listening at `path` that answers nothing. A client's connect
/// lands in its queue at once, so `connectionWaiting`, which never waits,
/// tells whether anyone connected.
class ListeningSocket {
public:
    explicit ListeningSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0)
            throw std::runtime_error("cannot listen at " + path.string());
    }
    ~ListeningSocket() { ::close(fd_); }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    bool connectionWaiting() const {
        const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return false;
        ::close(connection);
        return true;
    }

private:
    int fd_;
};

// Without a bus address sd-bus would go to $XDG_RUNTIME_DIR/bus: only in a
// runtime folder of the user's own, never in one others can write.
TEST(SessionBusTrust, TheBusInARuntimeFolderOthersCanWriteIsNeverConnectedTo) {
    struct Case {
        const char* name;
        mode_t mode;
        bool connected;
    };
    const Case cases[] = {{"the user's own", 0700, true}, {"anyone may write", 0777, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory root;
        const fs::path runtime = root.path() / "runtime";
        fs::create_directories(runtime);
        ASSERT_EQ(::chmod(runtime.c_str(), c.mode), 0);
        ListeningSocket bus(runtime / "bus");
        ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", nullptr);
        ScopedEnvironment folder("XDG_RUNTIME_DIR", runtime.c_str());

        EXPECT_EQ(BusConnection::connect(BusKind::session) != nullptr, c.connected);
        EXPECT_EQ(bus.connectionWaiting(), c.connected);
        if (!c.connected) {
            EXPECT_EQ(BusConnection::open(BusKind::session, BusConnection::Clock::now()), nullptr);
            EXPECT_FALSE(bus.connectionWaiting());
        }
    }
}

// Whatever the address, a bus whose daemon is another user is dropped as soon
// as it is connected, before any message.
TEST(SessionBusTrust, ABusAnotherUserListensOnIsDropped) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: listens as another uid";
    TemporaryDirectory root;
    const fs::path socket = root.path() / "bus";
    ForeignServer stranger(socket, root.path());
    ASSERT_TRUE(stranger.ready());
    ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str());
    EXPECT_EQ(BusConnection::connect(BusKind::session), nullptr);
    EXPECT_EQ(BusConnection::open(BusKind::session), nullptr);
}

} // namespace
} // namespace orvia::testing
