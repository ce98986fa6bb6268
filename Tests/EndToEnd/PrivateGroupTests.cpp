// Ubuntu gives every user a group of their own and the umask 002: the user's
// folders are then group-writable, for a group that holds no one else. The
// programs run there as such a user (made up in private copies of the
// account databases); a group shared with someone else is still refused.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "EndToEnd/ChildProcess.hpp"
#include "EndToEnd/PrivateAccounts.hpp"
#include "EndToEnd/ProgramsForAnotherUser.hpp"
#include "EndToEnd/TestHome.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "TestSupport/Eventually.hpp"
#include "TestSupport/FileText.hpp"
#include "TestSupport/OwnedProcess.hpp"

namespace orvia::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t uid = 64123;
const std::string name = "orviapg";
const std::string passwdLine = name + ":x:64123:64123::/nonexistent:/bin/sh";

/// A home of a made-up user (`owner`) as a desktop with umask 002 leaves it:
/// its folders group-writable, the runtime folder private.
class PrivateGroupHome {
public:
    explicit PrivateGroupHome(uid_t owner = uid) : home_("home") {
        const auto dirs = OrviaPaths::UserDirs::inside(home_.path());
        for (const fs::path& folder : {dirs.home, dirs.configHome, dirs.home / ".local", dirs.stateHome}) {
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms(0775));
        }
        fs::create_directories(dirs.runtimeDir);
        fs::permissions(dirs.runtimeDir, fs::perms(0700));
        fs::permissions(home_.path().parent_path(), fs::perms(0755));
        for (const auto& entry : fs::recursive_directory_iterator(dirs.home)) ::lchown(entry.path().c_str(), owner, owner);
        ::lchown(dirs.home.c_str(), owner, owner);
    }

    OrviaPaths::UserDirs dirs() const { return OrviaPaths::UserDirs::inside(home_.path()); }
    std::map<std::string, std::string> environment() const { return home_.environment(); }

private:
    TestHome home_;
};

std::vector<std::string> with(const std::string& program, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), program);
    return arguments;
}

/// Ends every service the made-up user runs from `service` (its uid is this
/// test's alone).
void stopServicesOf(uid_t owner, const fs::path& service) {
    std::vector<pid_t> stopped;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        struct stat info {};
        std::error_code error;
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != owner) continue;
        if (fs::read_symlink(entry.path() / "exe", error) != service) continue;
        const pid_t pid = std::stoi(entry.path().filename().string());
        ::kill(pid, SIGTERM);
        stopped.push_back(pid);
    }
    EXPECT_EQ(stopped.size(), 1u) << [&] { std::string t; for (pid_t p : stopped) t += readFileText("/proc/" + std::to_string(p) + "/status").substr(0, 400) + "\n"; return t; }();
    for (pid_t pid : stopped) EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid) + "/exe"); }));
}

#ifdef ORVIA_MENU_PATH
/// The application's environment: offscreen, with no session bus.
std::map<std::string, std::string> applicationEnvironment(const PrivateGroupHome& home) {
    auto environment = home.environment();
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home.dirs().runtimeDir / "no-bus").string();
    return environment;
}
#endif

TEST(PrivateGroup, WithUmask002TheServiceAndTheApplicationStart) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: runs the programs as a made-up user in a mount namespace";
    const PrivateAccounts accounts({passwdLine}, {name + ":x:64123:"});
    const PrivateGroupHome home;
    const ProgramsForAnotherUser programs;
    auto as = [&](const std::vector<std::string>& arguments) { return accounts.command(uid, uid, "002", arguments); };

#ifdef ORVIA_MENU_PATH
    {
        const fs::path log = home.dirs().home / "application.log";
        const fs::path output = home.dirs().home / "application.out";
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        OwnedProcess application(as({programs.menu(), "--open", "settings"}), applicationEnvironment(home), log, fd);
        ::close(fd);
        EXPECT_TRUE(eventually([&] { return readFileText(output).find("window ") != std::string::npos; }))
            << readFileText(log);
    }
#endif

    auto result = runChild(as(with(programs.tool(), {"daemon", "install"})), home.environment());
    ASSERT_EQ(result.status, 0) << result.err << result.out << result.timedOut;
    result = runChild(as(with(programs.tool(), {"status"})), home.environment());
    EXPECT_EQ(result.status, 0) << result.err;
    stopServicesOf(uid, programs.service());
}

// Someone else in the group (listed, or having it as their primary group)
// could change the folders: the service and the application refuse them,
// and set-up says the service cannot start there.
TEST(PrivateGroup, AGroupSharedWithAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: runs the programs as a made-up user in a mount namespace";
    // A user of its own: the service that another test starts counts that test's user's services.
    constexpr uid_t user = 64126;
    const std::string userName = "orviapg3";
    const std::string userLine = userName + ":x:64126:64126::/nonexistent:/bin/sh";
    struct Case {
        const char* name;
        std::vector<std::string> users;
        std::vector<std::string> groups;
    };
    const ProgramsForAnotherUser programs;
    const Case cases[] = {
        {"another member listed", {userLine}, {userName + ":x:64126:nobody"}},
        {"another member on a second line of its id", {userLine}, {userName + ":x:64126:", userName + ":x:64126:nobody"}},
        {"another user's primary group", {userLine, "orviapg4:x:64127:64126::/nonexistent:/bin/sh"}, {userName + ":x:64126:"}},
        {"named otherwise", {userLine}, {"staff2:x:64126:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PrivateAccounts accounts(c.users, c.groups);
        const PrivateGroupHome home(user);
        auto as = [&](const std::vector<std::string>& arguments) { return accounts.command(user, user, "002", arguments); };
        // The service looks at its state folder first, the others at the configuration folder.
        const std::string stateWhy =
            "will not use " + home.dirs().stateHome.string() + ": other users can write to it (mode 775)";
        const std::string why =
            "will not use " + home.dirs().configHome.string() + ": other users can write to it (mode 775)";

        auto result = runChild(as({programs.service()}), home.environment());
        EXPECT_EQ(result.status, DaemonStart::refused);
        EXPECT_EQ(result.out, "orviad failed to start: " + stateWhy + "\n");
#ifdef ORVIA_MENU_PATH
        result = runChild(as({programs.menu()}), applicationEnvironment(home));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "OrviaMenu: " + why + "\n");
#endif
        result = runChild(as(with(programs.tool(), {"install", "claude"})), home.environment());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "orvia: warning: the background service cannot start: " + why + "\n");
        // Nothing was made in the refused folders.
        EXPECT_FALSE(fs::exists(home.dirs().configHome / "orvia"));
        EXPECT_FALSE(fs::exists(home.dirs().stateHome / "orvia"));
    }
}

} // namespace
} // namespace orvia::testing
