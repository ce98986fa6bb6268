#include <gtest/gtest.h>

#include "OrviaFiles/FileText.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "OrviaPlatform/DaemonInstaller.hpp"
#include "OrviaPlatform/Shell.hpp"
#include "ScratchFolder.hpp"
#include "StandInProgram.hpp"

namespace orvia::testing {
namespace {

using Calls = std::vector<std::vector<std::string>>;

class DaemonInstallerTest : public ::testing::Test {
protected:
    DaemonInstallerTest() : dirs(OrviaPaths::UserDirs::inside(folder.path() / "home")) {}

    DaemonInstaller::Options options(const StandInProgram& systemctl) const { return {dirs, systemctl.path().string()}; }
    std::filesystem::path unitFile() const { return dirs.configHome / "systemd/user/orviad.service"; }

    ScratchFolder folder{"orvia-daemon-installer"};
    OrviaPaths::UserDirs dirs;
    std::filesystem::path daemon = "/opt/orvia/bin/orviad";
};

TEST_F(DaemonInstallerTest, TheUnitRunsTheGivenServiceAndAppendsToItsLog) {
    SystemdUnit expected;
    expected.description = "Orvia background service";
    expected.execStart = {"/opt/orvia/bin/orviad"};
    expected.log = dirs.stateHome / "orvia/orviad.log";
    expected.wantedBy = "default.target";
    EXPECT_EQ(DaemonInstaller::unit(daemon, dirs), expected);
    EXPECT_EQ(DaemonInstaller::unitName(dirs), "orviad.service");

    // A relative path would mean nothing to systemd.
    const auto relative = DaemonInstaller::unit("bin/../bin/orviad", dirs).execStart;
    EXPECT_EQ(relative, std::vector<std::string>{(std::filesystem::current_path() / "bin/orviad").string()});
}

TEST_F(DaemonInstallerTest, InstallStopsAnOldCopyWritesTheUnitAndStartsIt) {
    // Nothing to stop yet: systemctl fails on disable, and the install goes on.
    StandInProgram systemctl(folder.path() / "bin", "systemctl",
                             R"(case "$2" in disable) echo "Unit orviad.service not loaded." >&2; exit 5;; esac)");
    EXPECT_FALSE(DaemonInstaller::isInstalled(dirs));

    DaemonInstaller::install(daemon, options(systemctl));
    EXPECT_EQ(systemctl.calls(), (Calls{{"--user", "disable", "--now", "orviad.service"},
                                       {"--user", "daemon-reload"},
                                       {"--user", "enable", "--now", "orviad.service"}}));
    EXPECT_EQ(FileText::read(unitFile()), DaemonInstaller::unit(daemon, dirs).render());
    EXPECT_EQ(permissionBits(unitFile()), 0644u);
    EXPECT_TRUE(std::filesystem::is_directory(dirs.stateHome / "orvia"));
    EXPECT_TRUE(DaemonInstaller::isInstalled(dirs));
}

TEST_F(DaemonInstallerTest, AFailedStartIsReportedWithSystemctlsOwnWords) {
    StandInProgram systemctl(folder.path() / "bin", "systemctl",
                             R"(case "$2" in enable) echo "Failed to connect to bus: No medium found" >&2; exit 1;; esac)");
    try {
        DaemonInstaller::install(daemon, options(systemctl));
        ADD_FAILURE() << "installed";
    } catch (const ShellError& error) {
        EXPECT_EQ(std::string(error.what()), systemctl.path().string() +
                                                 " --user enable --now orviad.service exited 1: Failed to connect to "
                                                 "bus: No medium found");
    }
}

TEST_F(DaemonInstallerTest, RestartAndUninstall) {
    StandInProgram systemctl(folder.path() / "bin", "systemctl");
    DaemonInstaller::install(daemon, options(systemctl));

    DaemonInstaller::restart(options(systemctl));
    EXPECT_EQ(systemctl.calls().back(), (std::vector<std::string>{"--user", "restart", "orviad.service"}));

    DaemonInstaller::uninstall(options(systemctl));
    EXPECT_EQ(systemctl.calls().back(), (std::vector<std::string>{"--user", "disable", "--now", "orviad.service"}));
    EXPECT_FALSE(std::filesystem::exists(unitFile()));
    EXPECT_FALSE(DaemonInstaller::isInstalled(dirs));
    EXPECT_NO_THROW(DaemonInstaller::uninstall(options(systemctl)));

    StandInProgram failing(folder.path() / "other", "systemctl", "echo 'Unit orviad.service not found.' >&2; exit 5");
    EXPECT_THROW(DaemonInstaller::restart(options(failing)), ShellError);
}

} // namespace
} // namespace orvia::testing
