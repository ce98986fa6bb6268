#include <gtest/gtest.h>

#include <sys/stat.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "EndToEnd/PrivateMachine.hpp"
#include "EndToEnd/ProgramWithoutItsLibrary.hpp"
#include "EndToEnd/TestHome.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaFiles/FileText.hpp"
#include "OrviaFiles/InstanceLock.hpp"
#include "OrviaKit/DaemonStatus.hpp"
#include "OrviaKit/OrviaVersion.hpp"
#include "OrviaPlatform/DaemonInstaller.hpp"
#include "OrviaPlatform/DetachedService.hpp"
#include "OrviaPlatform/Linux/ProcStat.hpp"
#include "OrviaPlatformTests/StandInProgram.hpp"

namespace orvia::testing {
namespace {

using Calls = std::vector<std::vector<std::string>>;

/// What the stand-in systemctl does by default: it succeeds, and starts the
/// service beside the tool for `--user restart` and `--user enable --now`,
/// as the user's manager would (outside any unit).
std::string startingService() {
    const std::string service = shellQuote((std::filesystem::path(toolPath()).parent_path() / "orviad").string());
    return "if [ \"$1\" = --user ] && { [ \"$2\" = restart ] || [ \"$2\" = enable ]; }; then setsid -f " + service +
           " </dev/null >/dev/null 2>&1; fi";
}

/// The tool run inside a private machine whose systemctl is a stand-in.
class ServiceCommandTest : public ::testing::Test {
protected:
    /// `body`: what the stand-in does after recording its call.
    explicit ServiceCommandTest(const std::string& body = startingService())
        : systemctl(home.path() / "stand-in", "systemctl", body), machine({{}, systemctl.path()}) {}

    /// The calls that change something: those that only ask (`show`) left out.
    Calls changes() const {
        Calls changing;
        for (const auto& call : systemctl.calls())
            if (call.size() < 2 || call[1] != "show") changing.push_back(call);
        return changing;
    }
    // A service the tool started on its own is not left behind.
    ~ServiceCommandTest() override { DetachedService::stop(dirs()); }

    ChildResult tool(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& extra = {}) {
        std::vector<std::string> command{toolPath()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return machine.run(command, home.environment(extra));
    }

    std::string binFolder() const { return std::filesystem::path(toolPath()).parent_path().string(); }
    OrviaPaths::UserDirs dirs() const { return OrviaPaths::UserDirs::inside(home.path()); }

    TestHome home;
    StandInProgram systemctl;
    PrivateMachine machine;
};

TEST_F(ServiceCommandTest, SetupConnectsTheAgentsFoundAndStartsTheServiceBesideTheTool) {
    home.write(".run/systemd/private", ""); // the user's systemd manager runs
    std::filesystem::create_directories(home.path() / ".claude");
    auto result = tool({"setup"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Started the background service (orviad.service)."), std::string::npos) << result.out;
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".claude/settings.json"));

    EXPECT_EQ(changes(), (Calls{{"--user", "disable", "--now", "orviad.service"},
                               {"--user", "daemon-reload"},
                               {"--user", "enable", "--now", "orviad.service"}}));
    const auto unit = FileText::read(home.path() / ".config/systemd/user/orviad.service");
    EXPECT_NE(unit.find("\nExecStart=" + binFolder() + "/orviad\n"), std::string::npos) << unit;
    // The service writes its log itself; the manager opens no file for it.
    EXPECT_NE(unit.find("\nStandardOutput=journal\n"), std::string::npos) << unit;
    EXPECT_EQ(unit.find("orviad.log"), std::string::npos) << unit;

    result = tool({"daemon", "restart"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Restarted the background service.\n");
    EXPECT_EQ(changes().back(), (std::vector<std::string>{"--user", "restart", "orviad.service"}));
}

// A unit left naming a program that is gone (a build folder removed) is
// told of as the install writes it anew.
TEST_F(ServiceCommandTest, AnInstallOverAUnitWhoseProgramIsGoneSaysSo) {
    home.write(".run/systemd/private", ""); // the user's systemd manager runs
    const auto gone = home.path() / "old-build/orviad";
    home.write(".config/systemd/user/orviad.service", DaemonInstaller::unit(gone).render());
    auto result = tool({"daemon", "install"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "The service's unit named " + gone.string() + ", which is gone; it now starts " + binFolder() +
                              "/orviad.\nStarted the background service (orviad.service).\n");
    // A unit whose program is there is replaced without a word.
    result = tool({"daemon", "install"});
    EXPECT_EQ(result.out, "Started the background service (orviad.service).\n");
}

// Started while no manager ran (a log-in over SSH), the service runs outside
// the unit; systemd's own copy would find it answering and leave it be.
TEST_F(ServiceCommandTest, ARestartThroughSystemdEndsTheCopyRunningWithoutIt) {
    auto result = tool({"daemon", "restart"}, {{"USER", "alice"}});
    ASSERT_EQ(result.status, 0) << result.err;
    // None ran before.
    EXPECT_TRUE(result.out.starts_with("Started the background service; it runs now without supervision")) << result.out;
    const auto alone = DetachedService::servingProcess(dirs());
    ASSERT_TRUE(alone);
    EXPECT_TRUE(systemctl.calls().empty());

    home.write(".run/systemd/private", ""); // the user's systemd manager runs now
    result = tool({"daemon", "restart"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Restarted the background service.\n");
    EXPECT_EQ(changes(), (Calls{{"--user", "restart", "orviad.service"}}));
    const auto old = ProcStat::read(*alone);
    EXPECT_TRUE(!old || old->state == 'Z');
    // The service that answers now is the one the manager started.
    const auto now = DetachedService::servingProcess(dirs());
    EXPECT_TRUE(now && now != alone);
}

TEST_F(ServiceCommandTest, TheHelperIsInstalledForTheUserWhoRanTheToolAsRoot) {
    auto refused = tool({"helper", "install"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "orvia: cannot tell which user the helper is for: run `orvia helper install` as that "
                           "user, or through sudo\n");
    EXPECT_TRUE(systemctl.calls().empty());

    auto result = tool({"helper", "install"}, {{"SUDO_UID", "1000"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Installed the helper (orvia-helper.service) for uid 1000."), std::string::npos);
    EXPECT_EQ(systemctl.calls(), (Calls{{"disable", "--now", "orvia-helper.service"},
                                       {"daemon-reload"},
                                       {"enable", "--now", "orvia-helper.service"}}));
    const auto binary = machine.inside("/usr/local/libexec/orvia/orvia-helper");
    EXPECT_EQ(FileText::read(binary), FileText::read(binFolder() + "/orvia-helper"));
    struct stat info {};
    ASSERT_EQ(::stat(binary.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    const auto unit = FileText::read(machine.inside("/etc/systemd/system/orvia-helper.service"));
    EXPECT_NE(unit.find("\nExecStart=/usr/local/libexec/orvia/orvia-helper --allow-uid 1000\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".local/state/orvia/helper-staging"));

    result = tool({"helper", "uninstall"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(std::filesystem::exists(binary));
    EXPECT_FALSE(std::filesystem::exists(machine.inside("/etc/systemd/system/orvia-helper.service")));
}

TEST_F(ServiceCommandTest, AToolWithoutItsServiceBesideItSaysWhereItLooked) {
    const auto lone = home.path() / "lone/orvia";
    std::filesystem::create_directories(lone.parent_path());
    std::filesystem::copy_file(toolPath(), lone);
    auto result = machine.run({lone.string(), "daemon", "install"}, home.environment());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "orvia: cannot find orviad beside this tool (looked for " +
                              (lone.parent_path() / "orviad").string() + ")\n");

    // There, but without its run bit: not missing, and what mends it is said.
    const auto service = home.write("lone/orviad", "#!/bin/sh\n");
    std::filesystem::permissions(service, std::filesystem::perms(0644));
    for (const auto& command : std::vector<std::string>{"install", "restart"}) {
        SCOPED_TRACE(command);
        result = machine.run({lone.string(), "daemon", command}, home.environment());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "orvia: cannot use orviad beside this tool (looked for " + service.string() + "); passed over " +
                                  service.string() + ": it is not executable; run `chmod +x " + service.string() + "`\n");
    }
    EXPECT_TRUE(systemctl.calls().empty());
}

// A start the manager carried out but that ended without a service: the
// restart and the install say why, from what that very start recorded, with
// what to run, and fail; once the cause is mended the advice is not repeated.
TEST_F(ServiceCommandTest, ARestartOrInstallWhoseStartEndsSaysWhyAndFails) {
    home.write(".run/systemd/private", ""); // the user's systemd manager runs
    const auto file = home.write(".run/orvia", "");
    // An older start's words, which must not be taken for this one's.
    home.write(".local/state/orvia/orviad.log", "orviad failed to start: an older cause\n");
    const std::string why = "orvia: the background service stopped as it started: orviad failed to start: cannot use " +
                            (file / "orviad.sock").string() + ": Not a directory: " + file.string() +
                            " is not a folder; run `rm " + file.string() + "`, then run `orvia daemon restart`\n";
    for (const auto& command : std::vector<std::string>{"restart", "install"}) {
        SCOPED_TRACE(command);
        const auto result = tool({"daemon", command});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, why);
    }
    std::filesystem::remove(file);
    const auto result = tool({"status"});
    EXPECT_EQ(result.err, "orvia: the background service is not running (`orvia daemon install` starts it)\n");
}

/// A manager that starts nothing and records that the service's last run
/// ended with status 127, before its program ran.
class LoaderFailureTest : public ServiceCommandTest {
protected:
    LoaderFailureTest()
        : ServiceCommandTest("[ \"$2\" = show ] && printf 'ExecMainCode=1\\nExecMainStatus=127\\n'; exit 0") {
        home.write(".run/systemd/private", "");
    }
};

// The loader's 127 is named with the library it misses, and with what mends
// that: installing the Orvia again would end the same way.
TEST_F(LoaderFailureTest, TheStatusNamesTheLibraryTheServiceCannotLoad) {
    const auto program = programWithoutItsLibrary(home);
    if (!program) GTEST_SKIP() << "no C compiler at /usr/bin/cc";
    home.write(".config/systemd/user/orviad.service", DaemonInstaller::unit(*program).render());
    const auto result = tool({"status"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "orvia: the background service is not running\norvia: its program " + program->string() +
                              " ended before it ran, with status 127 (a library it needs cannot be loaded: libgone.so is "
                              "not found); install the package that holds it (`apt-file search libgone.so` names it), "
                              "then run `orvia daemon restart`\n");
}

// A restart whose start ends before the program runs says so, and fails,
// rather than telling of a service restarted.
TEST_F(LoaderFailureTest, ARestartWhoseStartEndsBeforeTheProgramRunsFails) {
    const auto result = tool({"daemon", "restart"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("orvia: the background service stopped as it started: its program " + binFolder() +
                                       "/orviad ended before it ran, with status 127 (a library it needs cannot be loaded"))
        << result.err;
}

class FailingSystemctlTest : public ServiceCommandTest {
protected:
    FailingSystemctlTest() : ServiceCommandTest("echo 'Failed to reload daemon: Access denied' >&2; exit 1") {
        home.write(".run/systemd/private", "");
    }
};

TEST_F(FailingSystemctlTest, SetupAndRestartPassSystemctlsReasonOn) {
    auto result = tool({"setup"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "orvia: /usr/bin/systemctl --user daemon-reload exited 1: Failed to reload daemon: Access denied\n");
    result = tool({"daemon", "restart"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "orvia: /usr/bin/systemctl --user restart orviad.service exited 1: Failed to reload daemon: Access denied\n");
    EXPECT_FALSE(DetachedService::isRunning(dirs()));
}

/// No systemd user manager, as over SSH without lingering or in a container:
/// systemctl cannot reach one.
class WithoutUserManagerTest : public ServiceCommandTest {
protected:
    WithoutUserManagerTest() : ServiceCommandTest("echo 'Failed to connect to bus: No medium found' >&2; exit 1") {}
    ~WithoutUserManagerTest() override {
        if (::testing::Test::HasFailure()) std::cerr << "orviad.log:\n" << readFile(log());
    }

    std::filesystem::path log() const { return home.path() / ".local/state/orvia/orviad.log"; }
    std::optional<pid_t> service() const { return DetachedService::servingProcess(dirs()); }

    static constexpr const char* unsupervised =
        "; it runs now without supervision, as no systemd user manager runs for you: `loginctl enable-linger alice` (or "
        "logging in to a desktop) makes systemd start and restart it.\n";
};

TEST_F(WithoutUserManagerTest, SetupStartsTheServiceItselfAndASecondSetupFindsIt) {
    // The manager's socket is there, but systemctl cannot reach it.
    home.write(".run/systemd/private", "");
    auto result = tool({"setup"}, {{"USER", "alice"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "No agents found; nothing to connect.\nStarted the background service" + std::string(unsupervised));
    EXPECT_EQ(systemctl.calls(), (Calls{{"--user", "disable", "--now", "orviad.service"}, {"--user", "daemon-reload"}}));
    // The unit is there for the next log-in.
    const auto unit = FileText::read(home.path() / ".config/systemd/user/orviad.service");
    EXPECT_NE(unit.find("\nExecStart=" + binFolder() + "/orviad\n"), std::string::npos) << unit;

    const auto first = service();
    ASSERT_TRUE(first);
    EXPECT_NE(readFile(log()).find("orviad " + std::string(OrviaVersion::current) + " starting"), std::string::npos);
    result = tool({"status"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\n" + std::string(DaemonStatus::unsupervisedNote) + "\n"), std::string::npos) << result.out;

    // Without even the socket, systemctl is not asked; the running service is found, and no other is started.
    std::filesystem::remove(home.path() / ".run/systemd/private");
    const auto callsBefore = systemctl.calls().size();
    result = tool({"setup"}, {{"USER", "alice"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "No agents found; nothing to connect.\nThe background service was running already" +
                              std::string(unsupervised));
    EXPECT_EQ(systemctl.calls().size(), callsBefore);
    EXPECT_EQ(service(), first);
    EXPECT_EQ(readFile(log()).find("already running"), std::string::npos) << readFile(log());

    // A restart ends that service and starts a new one.
    result = tool({"daemon", "restart"}, {{"USER", "alice"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Restarted the background service" + std::string(unsupervised));
    const auto second = service();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    const auto old = ProcStat::read(*first);
    EXPECT_TRUE(!old || old->state == 'Z');
}

TEST_F(WithoutUserManagerTest, AServiceThatCannotStartIsReportedWithWhatItsLogSays) {
    // A file where the service's runtime folder should be: it cannot open its socket.
    home.write(".run/orvia", "");
    auto result = tool({"daemon", "install"});
    EXPECT_EQ(result.status, 1);
    const std::string failure = "orviad failed to start: ";
    EXPECT_TRUE(result.err.starts_with("orvia: the background service stopped as it started: " + failure)) << result.err;
    EXPECT_NE(readFile(log()).find(failure), std::string::npos) << readFile(log());
    // The status, with no service to ask, names the cause with what to run.
    result = tool({"status"});
    EXPECT_EQ(result.status, 1);
    const auto file = (home.path() / ".run/orvia").string();
    EXPECT_NE(result.err.find("\norvia: it cannot start: " + file + " is not a folder, and the service's socket belongs in "
                              "it; run `rm " + file + "`, then run `orvia daemon restart`\n"),
              std::string::npos)
        << result.err;
}

// A restart that can find no service program to trust stops nothing and
// writes nothing: the running service goes on as it was.
TEST_F(WithoutUserManagerTest, ARestartFindingNoTrustedServiceLeavesTheRunningOneAlone) {
    auto result = tool({"daemon", "restart"}, {{"USER", "alice"}});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto running = service();
    ASSERT_TRUE(running);
    const auto unitFile = home.path() / ".config/systemd/user/orviad.service";
    const auto unit = FileText::read(unitFile);

    // A copy of the tool beside a program anyone could have changed.
    const auto lone = home.path() / "lone";
    std::filesystem::create_directories(lone);
    std::filesystem::copy_file(toolPath(), lone / "orvia");
    const auto marker = home.path() / "planted-ran";
    home.write("lone/orviad", "#!/bin/sh\ntouch " + marker.string() + "\n");
    std::filesystem::permissions(lone / "orviad", std::filesystem::perms(0757));
    const auto planted = (lone / "orviad").string();
    result = machine.run({(lone / "orvia").string(), "daemon", "restart"}, home.environment({{"USER", "alice"}}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "orvia: cannot use orviad beside this tool (looked for " + planted + "); passed over " + planted +
                              ": will not use " + planted + ": other users can write to it (mode 757)\n");
    EXPECT_EQ(service(), running);
    EXPECT_EQ(FileText::read(unitFile), unit);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// A FIFO in the log's place is never waited on: the tool leaves the log to
// the service, which refuses it at once, runs without it and says so.
TEST_F(WithoutUserManagerTest, ARestartWithAFifoForItsLogIsNotHeldUpAndTheStatusSaysSo) {
    auto result = tool({"daemon", "restart"}, {{"USER", "alice"}});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto running = service();
    ASSERT_TRUE(running);
    std::filesystem::remove(log());
    ASSERT_EQ(::mkfifo(log().c_str(), 0600), 0);

    result = tool({"daemon", "restart"}, {{"USER", "alice"}});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(service(), running);
    result = tool({"status"});
    EXPECT_NE(result.out.find("\nFiles: cannot use " + log().string() + ": it is not a regular file; run `rm " +
                              log().string() + "`; nothing is written to it\n"),
              std::string::npos)
        << result.out;
    std::filesystem::remove(log()); // the fixture shows the log of a failing test
}

// A log linked to a file elsewhere (another user's, say) is written through
// by no one: the tool starts the service without it, the service points its
// output away from it, and the status says why.
TEST_F(WithoutUserManagerTest, ARestartWithALinkedLogWritesNothingThroughItAndTheStatusSaysSo) {
    auto result = tool({"daemon", "restart"}, {{"USER", "alice"}});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto theirs = home.path() / "theirs.log";
    home.write("theirs.log", "theirs\n");
    std::filesystem::remove(log());
    std::filesystem::create_symlink(theirs, log());

    result = tool({"daemon", "restart"}, {{"USER", "alice"}});
    EXPECT_EQ(result.status, 0) << result.err;
    result = tool({"status"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\nFiles: will not use " + log().string() +
                              ": it is a symbolic link; remove the link; nothing is written to it\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(readFile(theirs), "theirs\n");
    EXPECT_TRUE(std::filesystem::is_symlink(log()));
    std::filesystem::remove(log()); // the fixture shows the log of a failing test
}

// A runtime folder anyone may write was passed over for the socket; the
// service started here must not get it either, or its session bus would be
// looked for there.
TEST_F(WithoutUserManagerTest, AServiceStartedAloneNeverGetsARuntimeFolderThatWasPassedOver) {
    const auto shared = home.path() / "shared-runtime";
    std::filesystem::create_directories(shared);
    std::filesystem::permissions(shared, std::filesystem::perms(0777));
    auto result = tool({"daemon", "restart"}, {{"USER", "alice"}, {"XDG_RUNTIME_DIR", shared.string()}});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto running = service();
    ASSERT_TRUE(running);
    const std::string environment = FileText::read("/proc/" + std::to_string(*running) + "/environ");
    std::optional<std::string> runtime;
    for (std::size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1) {
        const std::string entry = environment.substr(at, environment.find('\0', at) - at);
        if (entry.starts_with("XDG_RUNTIME_DIR=")) runtime = entry.substr(entry.find('=') + 1);
    }
    EXPECT_EQ(runtime, "");
}
} // namespace
} // namespace orvia::testing
