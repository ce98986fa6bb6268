// Programs another user put near the user's own are never taken for Orvia's:
// not by the tool looking for its companions (which end up in the service's
// unit, or installed as root) and not by the application installing the
// programs it ships into ~/.orvia/bin.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "EndToEnd/ChildProcess.hpp"
#include "EndToEnd/ProgramsForAnotherUser.hpp"
#include "EndToEnd/TestHome.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "TestSupport/Eventually.hpp"
#include "TestSupport/FileText.hpp"
#include "TestSupport/OwnedProcess.hpp"

namespace orvia::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t user = 65534;
constexpr uid_t stranger = 4242;

/// A folder like /tmp (anyone may add to it, the sticky bit set) holding the
/// user's build folder, and the stranger's programs planted beside it.
class PlantedProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: plants programs of another owner and runs the tool as another uid";
        fs::permissions(top.path(), fs::perms(01777));
        fs::create_directories(build);
        ::chown(build.c_str(), user, user);
        for (const auto& entry : fs::recursive_directory_iterator(home.path())) ::lchown(entry.path().c_str(), user, user);
        ::lchown(home.path().c_str(), user, user);
    }

    /// The stranger's scripts under the names of Orvia's programs in
    /// `layout` (relative to the build folder); each leaves a mark when run.
    fs::path plant(const std::string& layout) {
        const fs::path folder = (build / layout).lexically_normal();
        fs::create_directories(folder);
        for (const char* name : {"orvia", "orviad", "orvia-helper"}) {
            writeFileText(folder / name, "#!/bin/sh\ntouch " + marker().string() + "\n");
            fs::permissions(folder / name, fs::perms(0755));
            ::chown((folder / name).c_str(), stranger, stranger);
        }
        for (fs::path each = folder; each != top.path(); each = each.parent_path()) ::chown(each.c_str(), stranger, stranger);
        return folder;
    }

    fs::path marker() const { return top.path() / "planted-program-ran"; }

    ChildResult asUser(std::vector<std::string> command, std::map<std::string, std::string> environment) {
        const std::string id = std::to_string(user);
        command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
        return runChild(command, environment);
    }

    TestHome top;
    const fs::path build = top.path() / "build";
    TestHome home;
};

TEST_F(PlantedProgramTest, TheToolNeverTakesAnotherUsersProgramForItsCompanion) {
    place(toolPath(), build / "orvia");
    ::chown((build / "orvia").c_str(), 0, 0);
    struct Case {
        const char* layout;
        bool lookedAt;
    };
    const Case cases[] = {{"../libexec/orvia", true}, {"../Resources/bin", false}, {"../Helpers", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        const fs::path planted = plant(c.layout);
        for (const auto& [command, program] : std::map<std::string, std::string>{{"daemon", "orviad"}, {"helper", "orvia-helper"}}) {
            SCOPED_TRACE(command);
            auto result = asUser({(build / "orvia").string(), command, "install"}, home.environment());
            EXPECT_EQ(result.status, 1);
            // One passed over is there: it cannot be used, not "cannot find".
            std::string expected = std::string("orvia: cannot ") + (c.lookedAt ? "use " : "find ") + program +
                                   " beside this tool (looked for " + (build / program).string() + ")";
            if (c.lookedAt)
                expected += "; passed over " + (planted / program).string() + ": will not use " +
                            (planted / program).string() + ": it belongs to another user (uid 4242)";
            EXPECT_EQ(result.err, expected + "\n");
        }
        // A restart without systemd would write the unit itself: with no
        // program to trust it stops and writes nothing.
        auto result = asUser({(build / "orvia").string(), "daemon", "restart"}, home.environment());
        EXPECT_EQ(result.status, 1);
        std::string expected = std::string("orvia: cannot ") + (c.lookedAt ? "use" : "find") +
                               " orviad beside this tool (looked for " + (build / "orviad").string() + ")";
        if (c.lookedAt)
            expected += "; passed over " + (planted / "orviad").string() + ": will not use " +
                        (planted / "orviad").string() + ": it belongs to another user (uid 4242)";
        EXPECT_EQ(result.err, expected + "\n");
        EXPECT_FALSE(fs::exists(OrviaPaths::daemonUnitFile(OrviaPaths::UserDirs::inside(home.path()))));
        EXPECT_FALSE(fs::exists(marker()));
        fs::remove_all(planted.parent_path() == build.parent_path() ? planted : planted.parent_path());
    }
}

// The user's copy of the tool lies in the shared folder itself, where the
// stranger put a program of their own: the agents' hooks never name that
// copy (another user's could stand there by the next event), and a restart
// runs nothing.
TEST_F(PlantedProgramTest, AToolInASharedFolderWritesNoHooksAndRestartsNothing) {
    const fs::path tool = top.path() / "orvia";
    place(toolPath(), tool);
    writeFileText(top.path() / "orviad", "#!/bin/sh\ntouch " + marker().string() + "\n");
    fs::permissions(top.path() / "orviad", fs::perms(0755));
    ::chown((top.path() / "orviad").c_str(), stranger, stranger);

    auto result = asUser({tool.string(), "install", "claude"}, home.environment());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.find("orvia: will not write hooks: found no orvia tool that only you or root can change; passed over " +
                              tool.string() + ": will not use "),
              0u)
        << result.err;
    EXPECT_NE(result.err.find("Copy orvia into " + (home.path() / ".orvia/bin").string()), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(home.path() / ".claude/settings.json"));

    result = asUser({tool.string(), "daemon", "restart"}, home.environment());
    EXPECT_EQ(result.status, 1);
    const std::string planted = (top.path() / "orviad").string();
    EXPECT_EQ(result.err, "orvia: cannot use orviad beside this tool (looked for " + planted + "); passed over " + planted +
                              ": will not use " + planted + ": it belongs to another user (uid 4242)\n");
    EXPECT_FALSE(fs::exists(OrviaPaths::daemonUnitFile(OrviaPaths::UserDirs::inside(home.path()))));
    EXPECT_FALSE(fs::exists(marker()));
}

#ifdef ORVIA_MENU_PATH
// The application ships the programs of its own folder, whatever lies in the
// ../libexec/orvia another user made beside it.
TEST_F(PlantedProgramTest, TheApplicationInstallsOnlyTheProgramsBesideIt) {
    const fs::path built = fs::path(ORVIA_MENU_PATH).parent_path();
    for (const char* name : {"OrviaMenu", "orvia", "orviad", "orvia-helper"}) place(built / name, build / name);
    plant("../libexec/orvia");

    auto environment = home.environment();
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home.path() / "no-bus").string();
    fs::create_directories(home.path() / ".run");
    fs::permissions(home.path() / ".run", fs::perms(0700));
    ::chown((home.path() / ".run").c_str(), user, user);
    const std::string id = std::to_string(user);
    OwnedProcess application({"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                              (build / "OrviaMenu").string(), "--open", "settings"},
                             environment, home.path() / "application.log");

    const fs::path installed = home.path() / ".orvia/bin";
    // Each copy is renamed into place whole, once written.
    ASSERT_TRUE(eventually([&] {
        return fs::exists(installed / "orvia") && fs::exists(installed / "orviad") && fs::exists(installed / "orvia-helper");
    }, 4 * patience)) << readFileText(home.path() / "application.log");
    for (const char* name : {"orvia", "orviad", "orvia-helper"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFileText(installed / name).substr(0, 4), "\x7f" "ELF");
    }
    EXPECT_FALSE(fs::exists(marker()));
}
#endif

} // namespace
} // namespace orvia::testing
