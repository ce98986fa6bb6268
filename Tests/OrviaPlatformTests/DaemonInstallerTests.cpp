#include <gtest/gtest.h>

#include <optional>

#include "OrviaFiles/AtomicFile.hpp"
#include "OrviaFiles/FileText.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "OrviaAgents/ShellQuote.hpp"
#include "OrviaPlatform/DaemonInstaller.hpp"
#include "OrviaPlatform/DetachedService.hpp"
#include "OrviaPlatform/Shell.hpp"
#include "ScratchFolder.hpp"
#include "StandInProgram.hpp"

namespace orvia::testing {
namespace {

using Calls = std::vector<std::vector<std::string>>;

/// A service that answers every request line on the socket given with "ok".
constexpr const char* answeringScript = R"(import os, socket, sys
path = sys.argv[1]
os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
if os.path.lexists(path): os.unlink(path)
server = socket.socket(socket.AF_UNIX)
server.bind(path)
server.listen(8)
while True:
    connection, _ = server.accept()
    stream = connection.makefile("rwb")
    for line in stream:
        stream.write(b'{"ok":{}}\n')
        stream.flush()
    connection.close()
)";

/// The calls of `systemctl` that change something: those that only ask
/// (`show`, while a start is awaited) left out.
Calls changes(const StandInProgram& systemctl) {
    Calls changing;
    for (const auto& call : systemctl.calls())
        if (call.size() < 2 || call[1] != "show") changing.push_back(call);
    return changing;
}

class DaemonInstallerTest : public ::testing::Test {
protected:
    DaemonInstallerTest() : dirs(OrviaPaths::UserDirs::inside(folder.path() / "home")) {
        // The user's systemd manager listens here while it runs.
        std::filesystem::create_directories(dirs.runtimeDir / "systemd");
        AtomicFile::write(dirs.runtimeDir / "systemd/private", "");
    }
    // What a stand-in started is not left behind.
    ~DaemonInstallerTest() override { DetachedService::stop(dirs); }

    /// What a stand-in systemctl does so that `--user enable --now` and
    /// `--user restart` start a service that answers, as the manager would.
    std::string startsAService() const {
        return "if [ \"$1\" = --user ] && { [ \"$2\" = enable ] || [ \"$2\" = restart ]; }; then setsid -f "
               "/usr/bin/python3 -c " + shellQuote(answeringScript) + " " +
               shellQuote(OrviaPaths::daemonSocketPath(dirs)) + " </dev/null >/dev/null 2>&1; fi\n";
    }

    DaemonInstaller::Options options(const StandInProgram& systemctl) const { return {dirs, systemctl.path().string()}; }
    std::filesystem::path unitFile() const { return dirs.configHome / "systemd/user/orviad.service"; }

    ScratchFolder folder{"orvia-daemon-installer"};
    OrviaPaths::UserDirs dirs;
    std::filesystem::path daemon = "/opt/orvia/bin/orviad";
};

TEST_F(DaemonInstallerTest, TheUnitRunsTheGivenServiceAndOpensNoLogForIt) {
    SystemdUnit expected;
    expected.description = "Orvia background service";
    expected.execStart = {"/opt/orvia/bin/orviad"};
    expected.wantedBy = "default.target";
    expected.restartSec = 1;
    expected.restartPreventExitStatus = {DaemonStart::wrongArguments, DaemonStart::alreadyRunning, DaemonStart::refused};
    auto unit = DaemonInstaller::unit(daemon);
    // What runs before each start and after each end is tried under the
    // unit's restart rule by the whole-program tests.
    EXPECT_EQ(unit.execStartPre.front(), "/bin/sh");
    EXPECT_EQ(unit.execStopPost.front(), "/bin/sh");
    unit.execStartPre.clear();
    unit.execStopPost.clear();
    EXPECT_EQ(unit, expected);
    EXPECT_EQ(DaemonInstaller::unitName(dirs), "orviad.service");

    // A relative path would mean nothing to systemd.
    const auto relative = DaemonInstaller::unit("bin/../bin/orviad").execStart;
    EXPECT_EQ(relative, std::vector<std::string>{(std::filesystem::current_path() / "bin/orviad").string()});
}

// A crash leaves nothing holding the computer awake until the service runs
// again; one that keeps crashing starts once a second at most, for good. A
// start that cannot succeed is not tried again every second.
TEST_F(DaemonInstallerTest, TheUnitRestartsACrashASecondLaterForGoodButNoStartThatCannotSucceed) {
    const std::string text = DaemonInstaller::unit(daemon).render();
    for (const char* line : {"\nStartLimitIntervalSec=0\n", "\nRestart=always\n", "\nRestartSec=1\n",
                             "\nRestartPreventExitStatus=64 69 78\n", "\nStandardOutput=journal\n",
                             "\nStandardError=journal\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

TEST_F(DaemonInstallerTest, InstallStopsAnOldCopyWritesTheUnitAndStartsIt) {
    // Nothing to stop yet: systemctl fails on disable, and the install goes on.
    StandInProgram systemctl(folder.path() / "bin", "systemctl",
                             startsAService() +
                                 R"(case "$2" in disable) echo "Unit orviad.service not loaded." >&2; exit 5;; esac)");
    EXPECT_FALSE(DaemonInstaller::isInstalled(dirs));

    EXPECT_EQ(DaemonInstaller::install(daemon, options(systemctl)), DaemonInstaller::Outcome::underSystemd);
    EXPECT_EQ(changes(systemctl), (Calls{{"--user", "disable", "--now", "orviad.service"},
                                       {"--user", "daemon-reload"},
                                       {"--user", "enable", "--now", "orviad.service"}}));
    EXPECT_EQ(FileText::read(unitFile()), DaemonInstaller::unit(daemon).render());
    EXPECT_EQ(permissionBits(unitFile()), 0644u);
    EXPECT_TRUE(DaemonInstaller::isInstalled(dirs));
}

TEST_F(DaemonInstallerTest, AFailedStartIsReportedWithSystemctlsOwnWords) {
    StandInProgram systemctl(folder.path() / "bin", "systemctl",
                             R"(case "$2" in enable) echo "Unit file orviad.service is masked." >&2; exit 1;; esac)");
    try {
        DaemonInstaller::install(daemon, options(systemctl));
        ADD_FAILURE() << "installed";
    } catch (const ShellError& error) {
        EXPECT_EQ(std::string(error.what()),
                  systemctl.path().string() + " --user enable --now orviad.service exited 1: Unit file orviad.service is masked.");
    }
}

TEST_F(DaemonInstallerTest, SystemctlFindsTheUsersManagerThroughTheRuntimeFolder) {
    StandInProgram systemctl(folder.path() / "bin", "systemctl",
                             startsAService() + R"(echo "$XDG_RUNTIME_DIR" > "$(dirname "$0")/runtime")");
    DaemonInstaller::install(daemon, options(systemctl));
    EXPECT_EQ(FileText::read(folder.path() / "bin/runtime"), dirs.runtimeDir.string() + "\n");
}

TEST(DaemonInstallerSupervision, TheServiceKnowsWhetherSystemdRunsItsUnit) {
    const auto dirs = OrviaPaths::UserDirs::inside("/home/me");
    const struct {
        const char* name;
        const char* cgroups;
        bool underSystemd;
    } cases[] = {
        {"its unit", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/orviad.service\n", true},
        {"its unit, several hierarchies",
         "12:pids:/user.slice\n1:name=systemd:/user.slice/user-1000.slice/user@1000.service/orviad.service\n", true},
        {"a login over SSH", "0::/user.slice/user-1000.slice/session-3.scope\n", false},
        {"a terminal of the desktop", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/vte-spawn-1.scope\n",
         false},
        {"a unit with a longer name", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/my-orviad.service\n",
         false},
        {"a container", "0::/\n", false},
        {"nothing", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DaemonInstaller::runsUnderSystemd(c.cgroups, dirs), c.underSystemd);
    }
}

// systemd gives the process it starts for a unit both variables, the pid
// its own; a program started from within a unit (a shell of a terminal run
// as a unit) inherits them with another pid, and is no unit's process.
TEST(DaemonInstallerSupervision, OnlyTheProcessSystemdStartedForAUnitCountsAsStartedByIt) {
    const struct {
        const char* name;
        const char* invocationID;
        const char* execPid;
        bool startedAsUnit;
    } cases[] = {
        {"started for a unit", "5d3c0e9a4b6f4c0e8a1b2c3d4e5f6a7b", "4242", true},
        {"started from a unit's process", "5d3c0e9a4b6f4c0e8a1b2c3d4e5f6a7b", "4100", false},
        {"a manager older than the pid variable", "5d3c0e9a4b6f4c0e8a1b2c3d4e5f6a7b", nullptr, false},
        {"an empty invocation", "", "4242", false},
        {"no manager", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DaemonInstaller::startedAsUnit(c.invocationID, c.execPid, 4242), c.startedAsUnit);
    }
}

TEST_F(DaemonInstallerTest, ARestartBringsAnEarlierVersionsUnitUpToDateFirstAndLeavesACurrentOneAlone) {
    StandInProgram systemctl(folder.path() / "bin", "systemctl", startsAService());
    const Calls restartOnly{{"--user", "restart", "orviad.service"}};
    const Calls reloadThenRestart{{"--user", "daemon-reload"}, {"--user", "restart", "orviad.service"}};
    struct Case {
        const char* name;
        std::optional<std::string> unitText; // nothing: no unit file
        Calls calls;
    };
    const std::string current = DaemonInstaller::unit(daemon).render();
    const std::string earlier = "[Service]\nExecStart=" + daemon.string() +
                                "\nRestart=always\nStandardOutput=append:/home/u/.local/state/orvia/orviad.log\n";
    for (const auto& c : {Case{"current", current, restartOnly}, Case{"earlier", earlier, reloadThenRestart},
                          Case{"missing", std::nullopt, restartOnly}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(unitFile());
        if (c.unitText) {
            std::filesystem::create_directories(unitFile().parent_path());
            AtomicFile::write(unitFile(), *c.unitText, 0644);
        }
        const std::size_t before = changes(systemctl).size();
        EXPECT_EQ(DaemonInstaller::restart(daemon, options(systemctl)), DaemonInstaller::Outcome::underSystemd);
        const Calls calls = changes(systemctl);
        EXPECT_EQ(Calls(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()), c.calls);
        EXPECT_EQ(DaemonInstaller::isInstalled(dirs), c.unitText.has_value());
        if (c.unitText) {
            EXPECT_EQ(FileText::read(unitFile()), current);
        }
    }
}

TEST_F(DaemonInstallerTest, RestartAndUninstall) {
    StandInProgram systemctl(folder.path() / "bin", "systemctl", startsAService());
    DaemonInstaller::install(daemon, options(systemctl));

    EXPECT_EQ(DaemonInstaller::restart(daemon, options(systemctl)), DaemonInstaller::Outcome::underSystemd);
    EXPECT_EQ(changes(systemctl).back(), (std::vector<std::string>{"--user", "restart", "orviad.service"}));

    // A link made by hand where no manager ran goes too: disable alone
    // cannot remove it without one.
    const auto link = DaemonInstaller::wantsLink(dirs);
    EXPECT_EQ(link, dirs.configHome / "systemd/user/default.target.wants/orviad.service");
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(unitFile(), link);
    DaemonInstaller::uninstall(options(systemctl));
    EXPECT_EQ(systemctl.calls().back(), (std::vector<std::string>{"--user", "disable", "--now", "orviad.service"}));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_FALSE(std::filesystem::exists(unitFile()));
    EXPECT_FALSE(DaemonInstaller::isInstalled(dirs));
    EXPECT_NO_THROW(DaemonInstaller::uninstall(options(systemctl)));

    StandInProgram failing(folder.path() / "other", "systemctl", "echo 'Unit orviad.service not found.' >&2; exit 5");
    EXPECT_THROW(DaemonInstaller::restart(daemon, options(failing)), ShellError);
}

// The unit's program gone, or no program, is seen in the unit file; one
// that ended before it ran, in the user's manager's record of the last run,
// or, while the manager rests before its next start and shows no status,
// in the mark that end left. What is wrong with a file that is there is
// said, with what mends it, never the install that would end the same way.
TEST_F(DaemonInstallerTest, AProgramThatCannotRunIsNamedWithWhatToRun) {
    const auto program = folder.path() / "build/orviad";
    const std::string named = "its program " + program.string();
    const std::string restart = ", then run `orvia daemon restart`";
    const std::string script = "#!/bin/sh\n";
    struct Case {
        const char* name;
        /// The program's text and mode; no mode: not there.
        std::string text;
        std::optional<std::filesystem::perms> mode;
        /// What the manager shows of the last run, and the unit's mark.
        std::string shown;
        std::optional<std::string> mark;
        std::optional<std::string> problem;
    };
    const auto runnable = std::filesystem::perms(0755);
    const std::vector<Case> cases{
        {"gone", script, std::nullopt, "", std::nullopt,
         named + " is gone; run `orvia daemon install` from the Orvia you use now"},
        {"not executable", script, std::filesystem::perms(0644), "", std::nullopt,
         named + " cannot run: it is not executable; run `chmod +x " + program.string() + "`" + restart},
        {"a library it needs missing", script, runnable, "ExecMainCode=1\nExecMainStatus=127\n", std::nullopt,
         named + " ended before it ran, with status 127 (a library it needs cannot be loaded); `ldd " + program.string() +
             "` names it: install the package that holds it" + restart},
        {"in the rest after a library was missing", script, runnable, "ExecMainCode=0\nExecMainStatus=0\n", "127\n",
         named + " ended before it ran, with status 127 (a library it needs cannot be loaded); `ldd " + program.string() +
             "` names it: install the package that holds it" + restart},
        {"in the hold-off, the rest still owed", script, runnable, "ExecMainCode=1\nExecMainStatus=203\n", "203 1\n",
         named + " ended before it ran, with status 203 (systemd could not execute it); `journalctl --user -u "
                 "orviad.service` shows why"},
        {"empty, not executed by systemd", "", runnable, "ExecMainCode=1\nExecMainStatus=203\n", std::nullopt,
         named + " ended before it ran, with status 203 (systemd could not execute it: it is empty; put Orvia's own "
                 "build for this computer in its place)" + restart},
        {"its interpreter gone, in the rest", "#!/opt/gone/sh\n", runnable, "ExecMainCode=0\nExecMainStatus=0\n",
         "126\n",
         named + " ended before it ran, with status 126 (it cannot be executed: its interpreter /opt/gone/sh cannot be "
                 "run (No such file or directory); put Orvia's own build for this computer in its place)" + restart},
        {"its own failure, an earlier mark", script, runnable, "ExecMainCode=1\nExecMainStatus=1\n", "127\n",
         std::nullopt},
        {"killed by signal 9", script, runnable, "ExecMainCode=2\nExecMainStatus=9\n", std::nullopt, std::nullopt},
        {"never run", script, runnable, "ExecMainCode=0\nExecMainStatus=0\n", std::nullopt, std::nullopt},
    };
    StandInProgram none(folder.path() / "none", "systemctl");
    EXPECT_EQ(DaemonInstaller::programProblem(options(none)), std::nullopt);
    std::filesystem::create_directories(unitFile().parent_path());
    AtomicFile::write(unitFile(), DaemonInstaller::unit(program).render());
    EXPECT_EQ(DaemonInstaller::unitProgram(dirs), program);
    const auto mark = DaemonStart::restMark(dirs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(program);
        if (c.mode) {
            std::filesystem::create_directories(program.parent_path());
            AtomicFile::write(program, c.text);
            std::filesystem::permissions(program, *c.mode);
        }
        std::filesystem::remove(mark);
        if (c.mark) AtomicFile::write(mark, *c.mark, 0600);
        StandInProgram systemctl(folder.path() / c.name, "systemctl", "printf '" + c.shown + "'");
        EXPECT_EQ(DaemonInstaller::programProblem(options(systemctl)), c.problem);
        if (!c.shown.empty()) {
            EXPECT_EQ(systemctl.calls(), (Calls{{"--user", "show", "orviad.service", "-p", "ExecMainCode", "-p",
                                                 "ExecMainStatus"}}));
        }
    }
}

} // namespace
} // namespace orvia::testing
