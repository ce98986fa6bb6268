#include <gtest/gtest.h>

#include <functional>

#include "EndToEnd/ChildProcess.hpp"
#include "OrviaAgents/ShellQuote.hpp"
#include "OrviaFiles/FileText.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "OrviaPlatform/HelperInstaller.hpp"
#include "OrviaPlatform/Shell.hpp"
#include "ScratchFolder.hpp"
#include "StandInProgram.hpp"
#include "TestSupport/NeedsRoot.hpp"

namespace orvia::testing {
namespace {

using Calls = std::vector<std::vector<std::string>>;
namespace fs = std::filesystem;

/// A folder name that would run commands if it were spliced into a script.
const std::string hostile = "it's \"$(touch pwned1)\" `touch pwned2` $HOME;touch pwned3";

/// Everything under `folder` and in the working folder named like the files
/// a spliced hostile name would create.
std::vector<fs::path> strayFiles(const fs::path& folder) {
    // Empty means no `touch pwned…` from the hostile name ran; returning the paths lets a failure
    // show where they landed.
    std::vector<fs::path> found;
    // The whole scratch tree is walked because the shell's working folder is not known; the second
    // loop covers the test's own working folder, where a relative `touch` would also land.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().starts_with("pwned")) found.push_back(entry.path());
    for (const auto& entry : fs::directory_iterator(fs::current_path()))
        if (entry.path().filename().string().starts_with("pwned")) found.push_back(entry.path());
    return found;
}

/// Every path of the installer is hostile: the home with the staging folder,
/// the stand-in systemctl and the root the system paths hang off.
class HelperInstallerTest : public ::testing::Test {
protected:
    HelperInstallerTest()
        : dirs(OrviaPaths::UserDirs::inside(folder.path() / ("home " + hostile))),
          systemctl(folder.path() / ("bin " + hostile), "systemctl"),
          pkexec(folder.path() / ("bin " + hostile), "pkexec", "exec \"$@\""),
          root(folder.path() / ("root " + hostile)) {
        // `install` without -D does not create the unit's folder, so it must exist already; `run`
        // holds root's staging folder and the socket that uninstall removes.
        fs::create_directories(root / "etc/systemd/system");
        fs::create_directories(root / "run");
        // A one-line script stands in for the helper binary; its text is what the installed copy
        // is compared against.
        std::ofstream(helper) << "#!/bin/sh\n";
    }

    // With asRoot false the installer takes the pkexec path, as the pkexec tests below show.
    HelperInstaller::Options options(bool asRoot = true) const {
        HelperInstaller::Options options;
        options.dirs = dirs;
        options.systemctl = systemctl.path().string();
        options.pkexec = pkexec.path().string();
        options.root = root;
        options.asRoot = asRoot;
        return options;
    }
    /// Where a user stages the helper before the prompt; root stages in its own folder.
    fs::path staging() const { return dirs.stateHome / "orvia/helper-staging"; }
    fs::path rootStaging() const { return root / "run/orvia-helper-staging"; }
    fs::path installedBinary() const { return root / "usr/local/libexec/orvia/orvia-helper"; }
    fs::path installedUnit() const { return root / "etc/systemd/system/orvia-helper.service"; }

    ScratchFolder folder{"orvia-helper-installer"};
    OrviaPaths::UserDirs dirs;
    StandInProgram systemctl;
    StandInProgram pkexec;
    fs::path root;
    fs::path helper = folder.path() / "orvia-helper";
};

// The uid given to unit() ends up as the argument to --allow-uid.
TEST(HelperInstallerUnitTest, TheUnitStartsTheInstalledHelperForTheInstallingUser) {
    SystemdUnit expected;
    expected.description = "Orvia root helper";
    expected.execStart = {"/usr/local/libexec/orvia/orvia-helper", "--allow-uid", "501"};
    expected.log = "/var/log/orvia-helper.log";
    expected.wantedBy = "multi-user.target";
    EXPECT_EQ(HelperInstaller::unit(501), expected);
    EXPECT_EQ(HelperInstaller::unitName(), "orvia-helper.service");
}

// A caller who is not root gets its own uid, whatever SUDO_UID says. As root, SUDO_UID wins over
// PKEXEC_UID; "1003 " with a trailing space is not taken, so 1004 is used. A real uid of 1000 with
// an effective uid of 0 still reads SUDO_UID (1005). An empty SUDO_UID and a PKEXEC_UID of -1
// leave no user.
TEST(HelperInstallerUnitTest, TheInstallingUserIsTheCallerOrWhoeverRanItAsRoot) {
    struct Case {
        uid_t uid, effectiveUID;
        std::map<std::string, std::string> environment;
        std::optional<uint32_t> expected;
    };
    const std::vector<Case> cases{
        {1000, 1000, {}, 1000u},
        {1000, 1000, {{"SUDO_UID", "5"}}, 1000u},
        {0, 0, {{"SUDO_UID", "1001"}}, 1001u},
        {0, 0, {{"PKEXEC_UID", "1002"}}, 1002u},
        {0, 0, {{"SUDO_UID", "1003"}, {"PKEXEC_UID", "1004"}}, 1003u},
        {0, 0, {{"SUDO_UID", "1003 "}, {"PKEXEC_UID", "1004"}}, 1004u},
        {1000, 0, {{"SUDO_UID", "1005"}}, 1005u},
        {0, 0, {}, std::nullopt},
        {0, 0, {{"SUDO_UID", ""}, {"PKEXEC_UID", "-1"}}, std::nullopt},
    };
    // Cases with no expected uid must throw runtime_error with the message that points to sudo.
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(HelperInstaller::installingUID(c.uid, c.effectiveUID, c.environment), *c.expected);
            continue;
        }
        try {
            HelperInstaller::installingUID(c.uid, c.effectiveUID, c.environment);
            ADD_FAILURE() << "no uid expected";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "cannot tell which user the helper is for: run `orvia helper install` "
                                                 "as that user, or through sudo");
        }
    }
}

// Each path is quoted with shellQuote as one word, even the systemctl command. The first disable
// ends in `|| true`, so a first install, with nothing to disable, gets past it under `set -e`.
TEST_F(HelperInstallerTest, ScriptsQuoteEveryPathAsOneWord) {
    const auto staged = staging();
    const auto quote = [](const fs::path& path) { return shellQuote(path.string()); };
    const std::string sc = quote(systemctl.path());
    EXPECT_EQ(HelperInstaller::installScript(staged, options()),
              (std::vector<std::string>{
                  "set -e",
                  sc + " disable --now orvia-helper.service 2>/dev/null || true",
                  "/bin/mkdir -p " + quote(root / "usr/local/libexec/orvia"),
                  "/usr/bin/install -o root -g root -m 755 " + quote(staged / "orvia-helper") + " " +
                      quote(installedBinary()),
                  "/usr/bin/install -o root -g root -m 644 " + quote(staged / "orvia-helper.service") + " " +
                      quote(installedUnit()),
                  sc + " daemon-reload",
                  sc + " enable --now orvia-helper.service",
              }));
    EXPECT_EQ(HelperInstaller::uninstallScript(options()),
              (std::vector<std::string>{
                  sc + " disable --now orvia-helper.service 2>/dev/null || true",
                  "/bin/rm -f " + quote(root / "etc/apt/apt.conf.d/zz-orvia-defer-updates") + " " +
                      quote(root / "etc/apt/apt.conf.d/99orvia-defer-updates") + " " +
                      quote(root / "var/lib/orvia/helper-state.json"),
                  "/bin/rm -f " + quote(installedBinary()) + " " + quote(installedUnit()) + " " +
                      quote(root / "run/orvia-helper.sock"),
                  sc + " daemon-reload",
              }));
    // `sh -n` only parses, so this checks the quoting yields valid syntax without running
    // anything; PATH is narrowed to the system folders.
    for (const auto& script : {HelperInstaller::installScript(staged, options()),
                               HelperInstaller::uninstallScript(options())}) {
        std::string text;
        for (const auto& line : script) text += line + "\n";
        auto check = runChild({"/bin/sh", "-n", "-c", text}, {{"PATH", "/usr/bin:/bin"}});
        EXPECT_EQ(check.status, 0) << check.err;
    }
}

// As root the script runs directly: systemctl sees disable, daemon-reload and enable, pkexec is
// never called, and root's staging folder is gone afterwards.
TEST_F(HelperInstallerTest, InstallAsRootPutsTheHelperInPlaceAndStartsIt) {
    ORVIA_NEEDS_ROOT("install -o root gives the installed files to root");
    HelperInstaller::install(helper, 1000, options());

    EXPECT_EQ(systemctl.calls(), (Calls{{"disable", "--now", "orvia-helper.service"},
                                       {"daemon-reload"},
                                       {"enable", "--now", "orvia-helper.service"}}));
    EXPECT_TRUE(pkexec.calls().empty());
    EXPECT_EQ(FileText::read(installedBinary()), "#!/bin/sh\n");
    EXPECT_EQ(permissionBits(installedBinary()), 0755u);
    EXPECT_EQ(FileText::read(installedUnit()), HelperInstaller::unit(1000).render());
    EXPECT_EQ(permissionBits(installedUnit()), 0644u);
    EXPECT_TRUE(HelperInstaller::isInstalled(root));
    EXPECT_FALSE(fs::exists(rootStaging()));
    // Root leaves nothing in the home it may have been given.
    EXPECT_FALSE(fs::exists(dirs.home));
    EXPECT_EQ(strayFiles(folder.path()), std::vector<fs::path>{});

    // A deferral left by a helper that died with it goes too, under either name.
    const auto apt = root / "etc/apt/apt.conf.d";
    // The deferral is planted under both names, next to an unrelated apt file and a state file, to
    // check that uninstall removes only its own files.
    fs::create_directories(apt);
    fs::create_directories(root / "var/lib/orvia");
    for (const auto& name : {"zz-orvia-defer-updates", "99orvia-defer-updates", "20auto-upgrades"})
        std::ofstream(apt / name) << "APT::Periodic::Unattended-Upgrade \"0\";\n";
    std::ofstream(root / "var/lib/orvia/helper-state.json") << R"({"originalAutoInstall":"1"})";

    HelperInstaller::uninstall(options());
    EXPECT_FALSE(fs::exists(installedBinary()));
    EXPECT_FALSE(fs::exists(apt / "zz-orvia-defer-updates"));
    EXPECT_FALSE(fs::exists(apt / "99orvia-defer-updates"));
    EXPECT_FALSE(fs::exists(root / "var/lib/orvia/helper-state.json"));
    EXPECT_TRUE(fs::exists(apt / "20auto-upgrades"));
    EXPECT_FALSE(HelperInstaller::isInstalled(root));
    // Five calls: three from install, then disable and daemon-reload from uninstall.
    EXPECT_EQ(systemctl.calls().size(), 5u);
    EXPECT_EQ(strayFiles(folder.path()), std::vector<fs::path>{});
}

TEST_F(HelperInstallerTest, AUserInstallsThroughPkexecWhichRunsTheScript) {
    ORVIA_NEEDS_ROOT("the stand-in pkexec runs install -o root as the caller");
    HelperInstaller::install(helper, 1000, options(false));
    ASSERT_EQ(pkexec.calls().size(), 1u);
    const auto call = pkexec.calls()[0];
    ASSERT_EQ(call.size(), 3u);
    EXPECT_EQ(call[0], "/bin/sh");
    EXPECT_EQ(call[1], "-c");
    EXPECT_TRUE(call[2].starts_with("set -e\n")) << call[2];
    EXPECT_EQ(systemctl.calls().size(), 3u);
    EXPECT_TRUE(HelperInstaller::isInstalled(root));
}

// A pkexec that exits 126 with the dismissal message on stderr, as a closed password prompt would.
TEST_F(HelperInstallerTest, ADismissedPromptFailsAndKeepsTheStagedFiles) {
    StandInProgram dismissing(folder.path() / "other", "pkexec",
                              "echo 'Error executing command as another user: Request dismissed' >&2; exit 126");
    auto options = this->options(false);
    options.pkexec = dismissing.path().string();
    try {
        HelperInstaller::install(helper, 1000, options);
        ADD_FAILURE() << "installed";
    } catch (const ShellError& error) {
        // The error names the pkexec program, then `/bin/sh` and its exit status, then the stderr
        // text.
        EXPECT_EQ(std::string(error.what()), dismissing.path().string() +
                                                 " /bin/sh exited 126: Error executing command as another user: "
                                                 "Request dismissed");
    }
    // The staged helper and unit stay behind in a folder only the user may open (0700), and
    // systemctl is never reached.
    EXPECT_EQ(FileText::read(staging() / "orvia-helper"), "#!/bin/sh\n");
    EXPECT_EQ(FileText::read(staging() / "orvia-helper.service"), HelperInstaller::unit(1000).render());
    EXPECT_EQ(permissionBits(staging()), 0700u);
    EXPECT_TRUE(systemctl.calls().empty());
    EXPECT_FALSE(HelperInstaller::isInstalled(root));
}

// A pkexec path that does not exist: install and uninstall both fail at once with a message that
// names the right sudo subcommand, and run no systemctl.
TEST_F(HelperInstallerTest, WithoutPkexecItSaysToUseSudo) {
    auto options = this->options(false);
    options.pkexec = (folder.path() / "no-pkexec").string();
    const std::string expected = "cannot ask for the administrator password: " + options.pkexec +
                                 " is not installed; run `sudo orvia helper ";
    try {
        HelperInstaller::install(helper, 1000, options);
        ADD_FAILURE() << "installed";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), expected + "install` instead");
    }
    try {
        HelperInstaller::uninstall(options);
        ADD_FAILURE() << "uninstalled";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), expected + "uninstall` instead");
    }
    EXPECT_TRUE(systemctl.calls().empty());
}

TEST_F(HelperInstallerTest, AFailingStepStopsTheInstallScript) {
    ORVIA_NEEDS_ROOT("install -o root, the step before the failing one, gives files to root");
    StandInProgram failing(folder.path() / "other", "systemctl",
                           R"(case "$1" in daemon-reload) echo 'Access denied' >&2; exit 1;; esac)");
    auto options = this->options();
    options.systemctl = failing.path().string();
    try {
        HelperInstaller::install(helper, 1000, options);
        ADD_FAILURE() << "installed";
    } catch (const ShellError& error) {
        // Running as root, there is no pkexec prefix; the message is just the shell's exit status
        // and stderr.
        EXPECT_EQ(std::string(error.what()), "/bin/sh exited 1: Access denied");
    }
    EXPECT_EQ(failing.calls(), (Calls{{"disable", "--now", "orvia-helper.service"}, {"daemon-reload"}}));
    // After a failure, root's staging folder is left in place.
    EXPECT_TRUE(fs::exists(rootStaging()));
}

} // namespace
} // namespace orvia::testing
