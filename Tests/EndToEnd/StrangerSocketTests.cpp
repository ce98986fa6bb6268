// Another user's socket where the user's service once was, or a runtime
// folder another user makes while a hook runs: the hook checks the folder it
// connects through, sends nothing and holds the agent up for under a second.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEnd/ChildProcess.hpp"
#include "EndToEnd/TestHome.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/UnixSocketIO.hpp"
#include "TestSupport/Eventually.hpp"
#include "TestSupport/FileText.hpp"
#include "TestSupport/OwnedProcess.hpp"

namespace orvia::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string permission =
    R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":"/w","tool_name":"Bash","tool_input":{"command":"ls"}})";

/// nobody's server at folder/orvia/orviad.sock in a folder like /tmp. "full":
/// made once, its backlog filled and never taken. "appearing": the folder
/// made and removed again and again, every connection's bytes counted in
/// `received`.
class StrangerServer {
public:
    StrangerServer(const std::string& mode, const fs::path& folder, const fs::path& work)
        : ready_(work / "stranger-ready"), received_(work / "stranger-received"),
          process_({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                    script, mode, folder.string(), ready_.string(), received_.string()},
                   {{"PATH", "/usr/bin:/bin"}}, work / "stranger.log") {}

    bool ready() const { return eventually([&] { return fs::exists(ready_); }); }
    std::string received() const { return readFileText(received_); }

private:
    static constexpr const char* script = R"(import os, select, shutil, socket, sys
mode, folder, ready, received = sys.argv[1:5]
open(received, 'w').close()
def serve(backlog):
    os.makedirs(folder + '/orvia', exist_ok=True)
    server = socket.socket(socket.AF_UNIX)
    server.bind(folder + '/orvia/orviad.sock')
    os.chmod(folder + '/orvia/orviad.sock', 0o666)
    server.listen(backlog)
    return server
if mode == 'full':
    server = serve(0)
    fillers = []
    while True:
        client = socket.socket(socket.AF_UNIX)
        client.setblocking(False)
        try:
            client.connect(folder + '/orvia/orviad.sock')
        except BlockingIOError:
            break
        fillers.append(client)
    open(ready, 'w').close()
    select.select([], [], [])
while True:
    server = serve(8)
    if not os.path.exists(ready):
        open(ready, 'w').close()
    while select.select([server], [], [], 0.01)[0]:
        connection, _ = server.accept()
        connection.settimeout(0.2)
        try:
            data = connection.recv(65536)
        except OSError:
            data = b''
        with open(received, 'a') as log:
            log.write(str(len(data)) + '\n')
        connection.close()
    server.close()
    shutil.rmtree(folder, ignore_errors=True)
)";

    fs::path ready_;
    fs::path received_;
    OwnedProcess process_;
};

class StrangerSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: the other user's server runs as another uid (setpriv)";
        fs::permissions(top.path(), fs::perms(01777));
    }

    /// The hook's environment: the home's, with `runtime` as XDG_RUNTIME_DIR.
    std::map<std::string, std::string> environment(const fs::path& runtime) const {
        return home.environment({{"XDG_RUNTIME_DIR", runtime.string()}});
    }

    void expectAQuickPassThrough(const ChildResult& result) {
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_LT(result.elapsed, milliseconds(1000));
    }

    TestHome top;
    TestHome home;
};

// After a reboot the state folder's link points into a runtime folder that
// is gone; another user made it again, with a socket whose backlog is full.
TEST_F(StrangerSocketTest, ALeftoverLinkIntoAStrangersFullSocketCostsUnderASecond) {
    const fs::path runtime = top.path() / "runtime";
    StrangerServer stranger("full", runtime, top.path());
    ASSERT_TRUE(stranger.ready());
    const auto dirs = OrviaPaths::UserDirs::inside(home.path());
    fs::create_symlink(runtime / "orvia/orviad.sock", OrviaPaths::supportDir(dirs) / "orviad.sock");

    for (int hook = 0; hook < 3; ++hook)
        expectAQuickPassThrough(runTool({"hook", "--agent", "claude"}, environment(home.path() / "gone"), permission));

    auto result = runTool({"status"}, environment(home.path() / "gone"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "orvia: the background service is not running (`orvia daemon install` starts it)\n");
    EXPECT_LT(result.elapsed, milliseconds(1000));
}

// The runtime folder is missing when the hook looks, and another user's by
// the time it connects.
TEST_F(StrangerSocketTest, ARuntimeFolderAppearingMeanwhileGetsNothing) {
    const fs::path runtime = top.path() / "runtime";
    StrangerServer stranger("appearing", runtime, top.path());
    ASSERT_TRUE(stranger.ready());
    for (int hook = 0; hook < 20; ++hook) {
        SCOPED_TRACE(hook);
        expectAQuickPassThrough(runTool({"hook", "--agent", "claude"}, environment(runtime), permission));
    }
    EXPECT_EQ(stranger.received(), "");
}

// A server that takes no connection (its backlog full) is no service, whoever
// runs it: the hook and `orvia status` say so within a second, not after
// the exchange's time-out.
TEST(FullBacklog, AServerThatTakesNoConnectionCountsAsNoServiceWithinASecond) {
    TestHome home;
    const auto dirs = OrviaPaths::UserDirs::inside(home.path());
    const std::string socket = OrviaPaths::daemonSocket(dirs);
    FileDescriptor server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = UnixSocketIO::socketAddress(socket);
    ASSERT_EQ(::bind(server.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
    ASSERT_EQ(::listen(server.get(), 0), 0);
    std::vector<FileDescriptor> waiting;
    for (int i = 0; i < 64; ++i) {
        FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) break;
        waiting.push_back(std::move(connection));
    }

    auto result = runTool({"hook", "--agent", "claude"}, home.environment(), permission);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_LT(result.elapsed, milliseconds(1000));
    result = runTool({"status"}, home.environment());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "orvia: the background service is not running (`orvia daemon install` starts it)\n");
    EXPECT_LT(result.elapsed, milliseconds(1000));
}

} // namespace
} // namespace orvia::testing
