// Agents in containers (toolbox, distrobox, rootless containers, Flatpak)
// run in a user namespace, where root's folders show as the overflow uid:
// their hooks and `orvia status` still reach the user's service.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "EndToEnd/ChildProcess.hpp"
#include "EndToEnd/ProgramsForAnotherUser.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "TestSupport/Eventually.hpp"
#include "TestSupport/FileText.hpp"
#include "TestSupport/OwnedProcess.hpp"

namespace orvia::testing {
namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::string>;

/// Root runs the programs as this made-up uid, so that the namespace maps
/// an ordinary user, as on a desktop.
constexpr uid_t madeUpUser = 64125;

const std::string namespacedPrompt = R"({"hook_event_name":"UserPromptSubmit","session_id":"ns1","cwd":"/w","prompt":"go"})";

/// Whether every folder from `folder` up is root's or `user`'s and no one
/// else may write it: in a namespace those of root show as the overflow
/// uid, and only such a one counts as root's there.
bool underOnlyClosedFolders(fs::path folder, uid_t user) {
    for (;; folder = folder.parent_path()) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0) return false;
        if (info.st_uid != user && (info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)) return false;
        if (folder == folder.root_path()) return true;
    }
}

/// A home for the service of the user the programs run as, in a folder
/// under closed folders only (/run for root, else the folder the test runs
/// in), removed afterwards.
class NamespaceHome {
public:
    explicit NamespaceHome(uid_t user) {
        std::string pattern = ((::geteuid() == 0 ? fs::path("/run") : fs::current_path()) / "orvia-ns-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        root_ = pattern;
        fs::permissions(root_, fs::perms(0755));
        const auto dirs = OrviaPaths::UserDirs::inside(root_ / "home");
        for (const fs::path& folder : {dirs.home, dirs.configHome, dirs.stateHome, dirs.runtimeDir}) {
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms(0700));
        }
        for (const auto& entry : fs::recursive_directory_iterator(root_ / "home")) ::lchown(entry.path().c_str(), user, user);
        ::lchown(dirs.home.c_str(), user, user);
    }
    NamespaceHome(const NamespaceHome&) = delete;
    NamespaceHome& operator=(const NamespaceHome&) = delete;
    ~NamespaceHome() {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

    bool made() const { return !root_.empty(); }
    fs::path log() const { return root_ / "orviad.log"; }
    Environment environment() const {
        auto environment = OrviaPaths::UserDirs::inside(root_ / "home").environment();
        environment["PATH"] = "/usr/bin:/bin";
        environment["ORVIA_NO_HELPER"] = "1";
        environment["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/orvia-test-bus";
        environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/orvia-test-bus";
        return environment;
    }

private:
    fs::path root_;
};

/// `command` as the user the programs run as: as root the made-up user.
std::vector<std::string> asUser(std::vector<std::string> command) {
    if (::geteuid() != 0) return command;
    const std::string id = std::to_string(madeUpUser);
    command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    return command;
}

/// `command` in a user namespace of its own that maps only the user.
std::vector<std::string> inNamespace(std::vector<std::string> command) {
    command.insert(command.begin(), {"/usr/bin/unshare", "--user", "--map-current-user"});
    return asUser(command);
}

TEST(UserNamespace, StatusAndHooksReachTheServiceFromInsideOne) {
    const uid_t user = ::geteuid() == 0 ? madeUpUser : ::geteuid();
    const auto probe = runChild(inNamespace({"/bin/sh", "-c", "cat /proc/self/uid_map"}), {{"PATH", "/usr/bin:/bin"}});
    if (probe.status != 0) GTEST_SKIP() << "the kernel refuses this user a user namespace: " << probe.err;
    const NamespaceHome home(user);
    if (!home.made() || !underOnlyClosedFolders(home.log().parent_path(), user))
        GTEST_SKIP() << "needs a folder whose folders above only root or this user may write (root: /run; "
                        "else the folder the test runs in), since a namespace trusts no other";

    const ProgramsForAnotherUser programs;
    OwnedProcess service(asUser({programs.service()}), home.environment(), home.log());
    auto status = [&](bool namespaced) {
        std::vector<std::string> command{programs.tool(), "status"};
        return runChild(namespaced ? inNamespace(command) : asUser(command), home.environment());
    };
    ASSERT_TRUE(eventually([&] { return status(false).status == 0; })) << readFileText(home.log());

    const auto inside = status(true);
    EXPECT_EQ(inside.status, 0) << inside.err;
    EXPECT_EQ(inside.out, status(false).out);

    const auto hook = runChild(inNamespace({programs.tool(), "hook", "--agent", "claude"}), home.environment(), namespacedPrompt);
    EXPECT_EQ(hook.status, 0) << hook.err;
    EXPECT_NE(status(false).out.find("Claude"), std::string::npos) << status(false).out;
}

} // namespace
} // namespace orvia::testing
