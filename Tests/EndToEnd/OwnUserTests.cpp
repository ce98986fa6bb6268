// The programs as an ordinary user meets them: set-up that refuses to work
// for someone else, one service per user whatever runtime folder each start
// sees, and sockets and folders that are not the user's own.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "EndToEnd/ChildProcess.hpp"
#include "EndToEnd/ProgramsForAnotherUser.hpp"
#include "EndToEnd/TestHome.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "EndToEnd/UnitRestartRule.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaKit/DaemonStatus.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaPlatform/DaemonInstaller.hpp"
#include "OrviaPlatform/DetachedService.hpp"
#include "OrviaPlatform/Linux/ProcStat.hpp"
#include "TestSupport/Eventually.hpp"
#include "TestSupport/ForeignServer.hpp"

namespace orvia::testing {
namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::string>;

constexpr uid_t user = 65534;

std::string servicePath() { return fs::canonical(ORVIA_SERVICE_PATH).string(); }

/// Owner, mode and content of everything under `folder`.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        std::string description = std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " " +
                                  std::to_string(info.st_mode);
        if (entry.is_regular_file()) description += " " + readFile(entry.path());
        entries[entry.path().string()] = description;
    }
    return entries;
}

/// Entries under `folder` whose owner is not `owner`.
std::vector<std::string> ownedByOthers(const fs::path& folder, uid_t owner) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && info.st_uid != owner) found.push_back(entry.path().string());
    }
    return found;
}

void chownTree(const fs::path& folder, uid_t owner) {
    ::lchown(folder.c_str(), owner, owner);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) ::lchown(entry.path().c_str(), owner, owner);
}

/// The process listening at `socket`, as the kernel recorded it; root may
/// ask of any user's socket.
std::optional<pid_t> listener(const std::string& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket.size() >= sizeof address.sun_path) return std::nullopt;
    socket.copy(address.sun_path, socket.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::optional<pid_t> pid;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) pid = peer.pid;
    }
    ::close(fd);
    return pid;
}

bool ended(pid_t pid) {
    const auto stat = ProcStat::read(pid);
    return !stat || stat->state == 'Z' || stat->state == 'X';
}

/// A home of `user`, and the built programs run as that user in it.
class OwnUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: runs the programs as another uid (setpriv) in a home it owns";
        chownTree(home.path(), user);
    }

    void TearDown() override {
        // Every service a test started, wherever it listens.
        for (const auto& socket : {OrviaPaths::daemonSocketPath(dirs()), OrviaPaths::daemonSocketLink(dirs())})
            if (auto pid = listener(socket)) {
                ::kill(*pid, SIGTERM);
                EXPECT_TRUE(eventually([&] { return ended(*pid); }));
            }
    }

    OrviaPaths::UserDirs dirs() const { return OrviaPaths::UserDirs::inside(home.path()); }

    /// The home's environment, with or without its runtime folder.
    Environment environment(bool runtimeFolder = true) const {
        auto environment = home.environment();
        if (!runtimeFolder) environment.erase("XDG_RUNTIME_DIR");
        return environment;
    }

    ChildResult asUser(std::vector<std::string> command, const Environment& environment, const std::string& input = "") {
        const std::string id = std::to_string(user);
        command.insert(command.begin(),
                       {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
        return runChild(command, environment, input);
    }

    ChildResult toolAsUser(const std::vector<std::string>& arguments, const Environment& environment) {
        std::vector<std::string> command{programs.tool()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return asUser(command, environment);
    }

    /// The one service that answers, found through either path.
    std::optional<pid_t> service() const {
        if (auto pid = listener(OrviaPaths::daemonSocketPath(dirs()))) return pid;
        return listener(OrviaPaths::daemonSocketLink(dirs()));
    }

    const ProgramsForAnotherUser programs;
    TestHome home;
};

// `sudo orvia setup` would leave root's files in the user's home, or set
// Orvia up for root: every set-up command refuses at once and writes nothing.
TEST_F(OwnUserTest, SetUpRunByRootForAnotherUserRefusesAndWritesNothing) {
    home.write(".claude/settings.json", R"({"theme":"dark"})");
    home.write(".codex/hooks.json", "{}");
    fs::create_directories(home.path() / ".grok");
    chownTree(home.path(), user);
    const auto before = snapshot(home.path());

    const std::vector<std::vector<std::string>> commands{
        {"setup"}, {"install", "all"}, {"install", "claude"}, {"uninstall", "codex"}, {"daemon", "install"},
        {"daemon", "restart"}};
    for (const char* variable : {"SUDO_UID", "PKEXEC_UID"})
        for (const auto& arguments : commands) {
            std::string words;
            for (const auto& word : arguments) words += (words.empty() ? "" : " ") + word;
            SCOPED_TRACE(std::string(variable) + " " + words);
            auto result = runTool(arguments, home.environment({{variable, std::to_string(user)}}));
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "orvia: run `orvia " + words +
                                      "` as yourself, without sudo: it sets Orvia up for the user who runs it (only "
                                      "`orvia helper install` and `orvia helper uninstall` need root)\n");
            EXPECT_EQ(snapshot(home.path()), before);
        }

    // Root without sudo's variables (su keeps HOME): still not in another's home.
    auto result = runTool({"setup"}, home.environment());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "orvia: the home folder " + home.path().string() + " belongs to uid " + std::to_string(user) +
                              ", not to you (uid 0): run `orvia setup` as the user whose home it is\n");
    EXPECT_EQ(snapshot(home.path()), before);

    // The user's own set-up writes only the user's files.
    result = toolAsUser({"install", "claude"}, environment());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ownedByOthers(home.path(), user), std::vector<std::string>{});
}

// Without a systemd user manager the unit is enabled by hand, so the manager
// starts the service once it runs; until then the status says it runs alone.
TEST_F(OwnUserTest, WithoutAUserManagerSetUpEnablesTheUnit) {
    auto result = toolAsUser({"daemon", "install"}, environment());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("`loginctl enable-linger"), std::string::npos) << result.out;

    const fs::path unit = home.path() / ".config/systemd/user/orviad.service";
    const fs::path link = home.path() / ".config/systemd/user/default.target.wants/orviad.service";
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), unit);
    EXPECT_TRUE(fs::is_regular_file(link));

    result = toolAsUser({"status"}, environment());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(DaemonStatus::unsupervisedNote), std::string::npos) << result.out;
    EXPECT_EQ(ownedByOthers(home.path(), user), std::vector<std::string>{});
}

// XDG_RUNTIME_DIR set at one start and not at the next: still one service,
// which status, a second start and a restart all reach.
TEST_F(OwnUserTest, OneServiceWhateverRuntimeFolderEachStartSees) {
    if (fs::exists("/run/user/" + std::to_string(user)))
        GTEST_SKIP() << "the computer has a runtime folder for uid " << user << ", which a start without one would use";
    for (const bool startedWithRuntime : {false, true}) {
        SCOPED_TRACE(startedWithRuntime ? "started with XDG_RUNTIME_DIR" : "started without XDG_RUNTIME_DIR");
        const auto started = environment(startedWithRuntime);
        const auto other = environment(!startedWithRuntime);

        auto result = toolAsUser({"daemon", "install"}, started);
        ASSERT_EQ(result.status, 0) << result.err;
        const auto first = service();
        ASSERT_TRUE(first);

        result = toolAsUser({"status"}, other);
        EXPECT_EQ(result.status, 0) << result.err;

        result = asUser({programs.service()}, other);
        EXPECT_EQ(result.status, DaemonStart::alreadyRunning);
        EXPECT_EQ(result.out, "orviad is already running\n");
        EXPECT_EQ(service(), first);

        // A restart from the other side ends the first service; one runs after it.
        result = toolAsUser({"daemon", "restart"}, other);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(ended(*first));
        const auto restarted = service();
        ASSERT_TRUE(restarted);
        EXPECT_NE(restarted, first);
        for (const auto& environment : {started, other}) {
            result = toolAsUser({"status"}, environment);
            EXPECT_EQ(result.status, 0) << result.err;
        }
        result = asUser({programs.service()}, started);
        EXPECT_EQ(result.out, "orviad is already running\n");

        ::kill(*restarted, SIGTERM);
        ASSERT_TRUE(eventually([&] { return ended(*restarted); }));
    }
}

// A lock file the user cannot open (root's, left by a start as root) stays
// so until it is removed: the start names it with what to run and ends with
// a status the unit leaves stopped, rather than restarting every second.
TEST_F(OwnUserTest, ALockFileOfRootsEndsTheStartWithAStatusItsUnitLeavesStopped) {
    const auto lock = OrviaPaths::daemonLogPath(dirs()).parent_path() / "orviad.lock";
    fs::create_directories(lock.parent_path());
    chownTree(home.path(), user);
    {
        std::ofstream created(lock);
    }
    fs::permissions(lock, fs::perms(0600));
    const auto result = asUser({programs.service()}, environment());
    const std::string line = std::string(DaemonStart::failurePrefix) + "cannot use " + lock.string() +
                             ": Permission denied: it belongs to root; run `sudo chown $USER " + lock.string() +
                             "`, then run `orvia daemon restart`";
    EXPECT_EQ(result.status, DaemonStart::refused);
    EXPECT_FALSE(restartedUnder(DaemonInstaller::unit(programs.service()).render(), result.status));
    EXPECT_EQ(result.out, line + "\n");
}

// Whoever made the socket's path first serves it: the hook tells another
// user's server nothing and lets the agent go on by itself.
TEST_F(OwnUserTest, AServerOfAnotherUserIsToldNothing) {
    // Here root is the user whose folders these are, and nobody the stranger.
    chownTree(home.path(), 0);
    const auto socket = OrviaPaths::daemonSocket(dirs());
    ASSERT_EQ(socket, (home.path() / ".run/orvia/orviad.sock").string());
    ForeignServer server(socket, home.path());
    ASSERT_TRUE(server.ready());

    const std::string permission =
        R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":"/w","tool_name":"Bash","tool_input":{"command":"rm -rf ~/important"}})";
    auto result = runTool({"hook", "--agent", "claude"}, home.environment(), permission);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");

    result = runTool({"status"}, home.environment());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("another user (uid 65534)"), std::string::npos) << result.err;

    ASSERT_TRUE(eventually([&] { return server.received() == "0\n0\n"; })) << server.received();
}

// A runtime folder others can write is not used: the service's socket lies
// with its state files, where clients of the same folders find it.
TEST(OwnFolders, AWorldWritableRuntimeFolderIsNotUsed) {
    if (fs::exists("/run/user/" + std::to_string(::getuid())))
        GTEST_SKIP() << "the computer has a runtime folder for this user, which the service would use instead";
    TestHome home;
    const auto dirs = OrviaPaths::UserDirs::inside(home.path());
    fs::create_directories(dirs.runtimeDir);
    fs::permissions(dirs.runtimeDir, fs::perms::all);

    auto result = runTool({"daemon", "install"}, home.environment());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(fs::exists(dirs.runtimeDir / "orvia"));
    EXPECT_TRUE(fs::is_socket(dirs.stateHome / "orvia/orviad.sock"));
    result = runTool({"status"}, home.environment());
    EXPECT_EQ(result.status, 0) << result.err;

    // A configuration folder others can write is refused outright.
    DetachedService::stop(OrviaPaths::UserDirs::inside(home.path()));
    fs::permissions(dirs.configHome, fs::perms::all);
    result = runChild({servicePath()}, home.environment());
    EXPECT_EQ(result.status, DaemonStart::refused);
    EXPECT_EQ(result.out, "orviad failed to start: will not use " + dirs.configHome.string() +
                              ": other users can write to it (mode 777)\n");
}

} // namespace
} // namespace orvia::testing
