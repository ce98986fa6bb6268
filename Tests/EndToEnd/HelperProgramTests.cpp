#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>
#include <regex>
#include <sstream>

#include "EndToEnd/PrivateMachine.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaFiles/FileText.hpp"
#include "OrviaHelper/ChangeLogLimit.hpp"
#include "OrviaHelper/HelperLog.hpp"
#include "OrviaKit/DaemonClient.hpp"
#include "OrviaKit/HelperClient.hpp"
#include "OrviaMenuModel/MenuHeaderText.hpp"
#include "OrviaPlatformTests/StandInProgram.hpp"
#include "TestSupport/MockLogind.hpp"
#include "TestSupport/SocketAccepts.hpp"

namespace orvia::testing {
namespace {

// The first field asks for the lid lock and the second for deferred updates, as the tests check
// them: lidOff brings a lid lock only, and updatesOnly only a drop-in.
const HelperPlan lidOff{true, false};
const HelperPlan both{true, true};
const HelperPlan updatesOnly{false, true};

// The user's own setting, which every test starts with: automatic updates on, read back by
// apt-config as V='1'.
const std::string userSetting = "APT::Periodic::Unattended-Upgrade \"1\";\n";

/// The built `orvia-helper` running as root in a private machine with a
/// mocked logind and a stand-in systemctl, allowing uid 1000.
// Needs root: its `PrivateMachine` skips the test, saying why, for anyone else.
class HelperProgramTest : public ::testing::Test {
protected:
    HelperProgramTest()
        : systemctl(tools.path(), "systemctl"), machine({logind.bus().socket(), systemctl.path()}) {
        // Written before any helper starts, so each test begins with updates enabled and the state
        // file has an original value to save.
        std::ofstream(machine.aptFolder() / "20auto-upgrades") << userSetting;
        // Well above the 7 % at which the battery test sees the helper give up its lid lock.
        machine.setBattery(50, true);
    }

    /// `launcher` runs before the helper, such as prlimit with its arguments.
    void startHelper(std::vector<std::string> launcher = {}) {
        // The helper and its flags follow the launcher: {"/usr/bin/prlimit", "--nofile=1024:8192",
        // "--"} becomes prlimit --nofile=1024:8192 -- helper --allow-uid 1000.
        launcher.insert(launcher.end(), {ORVIA_HELPER_PATH, "--allow-uid", "1000"});
        helper = machine.start("helper", launcher);
        // Waits until the socket accepts, so a send just after never races the helper's startup;
        // the helper's log goes with a failure.
        ASSERT_TRUE(eventually([&] { return socketAcceptsConnections(machine.inside("/run/orvia-helper.sock")); }))
            << machine.log("helper");
    }

    HelperStatus send(const HelperRequest& request) {
        // A fresh client for each request, with the tests' patience turned into seconds as a
        // double.
        return HelperClient(machine.inside("/run/orvia-helper.sock"))
            .send(request, std::chrono::duration<double>(patience).count());
    }

    /// The reply to a heartbeat from a client running as `uid`; "closed" when
    /// the helper closed the connection without one.
    std::string heartbeatAs(uint32_t uid) {
        // A refused peer shows either as an OSError on send or read, or as an empty line; both
        // print "closed".
        const std::string client =
            "import socket\n"
            "s = socket.socket(socket.AF_UNIX)\n"
            "s.connect('/run/orvia-helper.sock')\n"
            "try:\n"
            "    s.sendall(b'{\"heartbeat\":{}}\\n')\n"
            "    line = s.makefile().readline()\n"
            "except OSError:\n"
            "    line = ''\n"
            "print(line or 'closed', end='')\n";
        const std::string id = std::to_string(uid);
        // setpriv sets uid and gid and clears supplementary groups, so the helper sees only that
        // uid as its peer.
        auto result = machine.run({"/usr/bin/setpriv", "--reuid", id, "--regid", id, "--clear-groups",
                                   "/usr/bin/python3", "-c", client},
                                  {{"PATH", "/usr/bin:/bin"}});
        // stderr is joined to stdout so that a python traceback shows in the failed assertion.
        return result.out + result.err;
    }

    /// The helper's log messages, without their times.
    std::vector<std::string> messages() const {
        std::vector<std::string> messages;
        std::istringstream in(machine.log("helper"));
        // Cuts the 21-character time prefix; a line of 21 characters or fewer is kept whole.
        for (std::string line; std::getline(in, line);) messages.push_back(line.size() > 21 ? line.substr(21) : line);
        return messages;
    }
    /// Whether the helper logs `message`, waiting for it.
    bool logged(const std::string& message) const {
        // Polls, so a message written just after a reply has arrived is still found.
        return eventually([&] { return std::ranges::count(messages(), message) > 0; });
    }

    // Only handle-lid-switch inhibitors count; the other locks logind holds are left out.
    std::vector<MockInhibitor> lidLocks() {
        std::vector<MockInhibitor> locks;
        for (const auto& lock : logind.inhibitors())
            if (lock.what == "handle-lid-switch") locks.push_back(lock);
        return locks;
    }
    // apt reads apt.conf.d in name order, so this file wins over 20auto-upgrades but loses to a
    // later name such as zzz-upgrades, as one case below shows.
    std::filesystem::path dropIn() const { return machine.aptFolder() / "zz-orvia-defer-updates"; }
    // Another name for the drop-in, which a start also removes (see
    // AStartRemovesADropInOfOursThatNothingSaved).
    std::filesystem::path formerDropIn() const { return machine.aptFolder() / "99orvia-defer-updates"; }
    // Holds the original setting while updates are deferred and "{}" once it has been given back.
    std::string stateFile() const { return machine.inside("/var/lib/orvia/helper-state.json"); }

    /// What apt-config makes of the machine's configuration: `arguments`
    /// given to it, its output.
    std::string aptConfig(std::vector<std::string> arguments) {
        // Runs inside the machine, so apt-config reads the machine's apt folder and not the
        // host's.
        arguments.insert(arguments.begin(), "/usr/bin/apt-config");
        auto result = machine.run(arguments, {{"PATH", "/usr/bin:/bin"}});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }
    // Prints, for example, V='0' while the deferral wins and V='1' when the user's setting does.
    std::string effectiveSetting() { return aptConfig({"shell", "V", "APT::Periodic::Unattended-Upgrade"}); }

    /// Waits for the helper to end by itself; its exit status.
    std::optional<int> waitExit() {
        std::optional<int> status;
        // Reaps the child without blocking; status is its exit code, or 128 plus the signal
        // (SIGKILL gives 137). It stays empty if the helper outlives the patience.
        eventually(
            [&] {
                int wait = 0;
                if (::waitpid(helper->pid(), &wait, WNOHANG) != helper->pid()) return false;
                status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
                return true;
            });
        helper->running();
        return status;
    }

    MockLogind logind;
    TestHome tools;
    StandInProgram systemctl;
    PrivateMachine machine;
    // Empty until startHelper; each call replaces it.
    std::unique_ptr<OwnedProcess> helper;
};

TEST_F(HelperProgramTest, AnswersRootAndTheAllowedUIDAndNoOneElse) {
    startHelper();
    struct stat info {};
    ASSERT_EQ(::stat(machine.inside("/run/orvia-helper.sock").c_str(), &info), 0);
    // The socket is open to every user; the helper decides by the peer's uid, as the heartbeat
    // from uid 1001 shows.
    EXPECT_EQ(info.st_mode & 07777, 0666u);

    auto status = send(HelperRequest::Heartbeat{});
    EXPECT_EQ(status.version, "0.5.0");
    // The 30-second watchdog the watchdog test waits out.
    EXPECT_EQ(status.watchdogSeconds, 30);
    EXPECT_TRUE(status.lastHeartbeat.has_value());

    EXPECT_TRUE(heartbeatAs(1000).starts_with(R"({"ok":)")) << heartbeatAs(1000);
    // Another user's connection is closed before it can send a thing.
    EXPECT_EQ(heartbeatAs(1001), "closed");
    // Root is allowed beside the uid given on the command line.
    EXPECT_TRUE(logged("orvia-helper 0.5.0 starting; allowed uids [0, 1000]")) << machine.log("helper");
    // A launch restores defaults even when nothing was left to undo.
    EXPECT_TRUE(logged("restored defaults (launch)"));
}

TEST_F(HelperProgramTest, ApplyHoldsTheLidLockAndDefersUpdatesUntilReleased) {
    startHelper();
    // Apply answers with the plan actually in effect, which is here the one asked for.
    EXPECT_EQ(send(HelperRequest::Apply{both}).plan, both);
    auto locks = lidLocks();
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].who, "Orvia");
    EXPECT_EQ(locks[0].mode, "block");
    EXPECT_EQ(FileText::read(dropIn()), "APT::Periodic::Unattended-Upgrade \"0\";\n");
    // The state file keeps the user's "1" so that a release can give it back.
    EXPECT_EQ(FileText::read(stateFile()), R"({"originalAutoInstall":"1"})");

    EXPECT_EQ(send(HelperRequest::Apply{HelperPlan::released()}).plan, HelperPlan::released());
    // Polled: logind may see the lock go after the reply has been sent.
    EXPECT_TRUE(eventually([&] { return lidLocks().empty(); }));
    EXPECT_FALSE(std::filesystem::exists(dropIn()));
    EXPECT_EQ(FileText::read(stateFile()), "{}");
    // The user's file is never edited; the deferral lives only in the drop-in.
    EXPECT_EQ(FileText::read(machine.aptFolder() / "20auto-upgrades"), "APT::Periodic::Unattended-Upgrade \"1\";\n");
}

TEST_F(HelperProgramTest, ALidLockLogindRefusesIsAnsweredAsNotHeldAndAskedForAgain) {
    startHelper();
    // The count of requests refused: the first Apply is refused and the second is granted.
    logind.refuseLidLocks(1, "Access denied");
    const std::string refusal =
        "disablesleep 1 failed: logind did not grant the handle-lid-switch lock: Access denied";

    // A refused lock is answered as released, not as the plan asked for.
    EXPECT_EQ(send(HelperRequest::Apply{lidOff}).plan, HelperPlan::released());
    EXPECT_TRUE(lidLocks().empty());
    EXPECT_TRUE(logged(refusal)) << machine.log("helper");

    EXPECT_EQ(send(HelperRequest::Apply{lidOff}).plan, lidOff);
    ASSERT_EQ(lidLocks().size(), 1u);
    EXPECT_EQ(lidLocks()[0].who, "Orvia");
    EXPECT_TRUE(logged("disablesleep \u2192 true"));
    // The refusal is logged once; the later grant does not repeat it.
    EXPECT_EQ(std::ranges::count(messages(), refusal), 1) << machine.log("helper");
    // Asking again for a held lock keeps one inhibitor and does not add a second.
    EXPECT_EQ(send(HelperRequest::Apply{lidOff}).plan, lidOff);
    EXPECT_EQ(lidLocks().size(), 1u);
}

TEST_F(HelperProgramTest, ItsLogStaysBoundedWhateverTheServiceSends) {
    // A log just over the bound moves aside at the first line.
    const auto log = machine.logFile("helper");
    const auto older = log.string() + ".1";
    std::filesystem::create_directories(log.parent_path());
    // rotationBound characters plus a newline: one byte over the bound, as the size check of the
    // moved file confirms.
    std::ofstream(log) << std::string(HelperLog::rotationBound, 'x') << "\n";
    startHelper();
    EXPECT_TRUE(logged("restored defaults (launch)")) << machine.log("helper");
    EXPECT_EQ(std::filesystem::file_size(older), HelperLog::rotationBound + 1);
    // The fresh log begins with the start line, so the rotation happened before anything was
    // written.
    EXPECT_TRUE(messages().front().starts_with("orvia-helper 0.5.0 starting")) << machine.log("helper");

    // A plan switched back and forth as fast as it can be: a few lines.
    std::filesystem::remove(older);
    // 200 alternating plans; the bound below allows only a few lines beyond
    // ChangeLogLimit::freeLines, so most of the switches go unlogged.
    for (int request = 0; request < 200; ++request)
        send(HelperRequest::Apply{request % 2 == 0 ? both : HelperPlan::released()});
    EXPECT_LE(messages().size(), 4 + ChangeLogLimit::freeLines) << machine.log("helper");
    // The log stayed under the bound: nothing moved aside again.
    EXPECT_FALSE(std::filesystem::exists(older));
    EXPECT_EQ(send(HelperRequest::Apply{both}).plan, both);
    // After the flood of switches, a deferral still takes effect in what apt reads.
    EXPECT_EQ(effectiveSetting(), "V='0'\n");
}

TEST_F(HelperProgramTest, AHelperKilledWhileDeferringGivesTheSettingBackAtItsNextStart) {
    startHelper();
    // SIGKILL leaves the helper no chance to restore; what remains is for the next start to undo.
    send(HelperRequest::Apply{both});
    ::kill(helper->pid(), SIGKILL);
    waitExit();
    // logind drops the lock of a process that is gone; the deferral stays.
    EXPECT_TRUE(eventually([&] { return lidLocks().empty(); }));
    EXPECT_TRUE(std::filesystem::exists(dropIn()));
    // The killed helper's socket file is left behind; removing it makes the wait in startHelper
    // depend on the new helper.
    std::filesystem::remove(machine.inside("/run/orvia-helper.sock"));

    startHelper();
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(dropIn()); })) << machine.log("helper");
    EXPECT_EQ(FileText::read(stateFile()), "{}");
    // The saved state is given back during the launch restore, which is the last thing logged.
    EXPECT_EQ(messages().back(), "restored defaults (launch)");
}

TEST_F(HelperProgramTest, TheWatchdogRestoresEverythingAfterThirtySecondsOfSilence) {
    startHelper();
    send(HelperRequest::Apply{both});
    ASSERT_EQ(lidLocks().size(), 1u);

    // 45 s leaves room past the 30 s watchdog, counted from the Apply, the last request sent.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(dropIn()); }, 45000ms)) << machine.log("helper");
    EXPECT_TRUE(eventually([&] { return lidLocks().empty(); }));
    const auto all = messages();
    auto watchdog = std::find_if(all.begin(), all.end(),
                                 [](const std::string& line) { return line.starts_with("WATCHDOG: no heartbeat for "); });
    ASSERT_NE(watchdog, all.end()) << machine.log("helper");
    // The number of seconds directly after the prefix; 30 to 36 allows for when the watchdog's
    // pass falls.
    const int seconds = std::stoi(watchdog->substr(std::string("WATCHDOG: no heartbeat for ").size()));
    EXPECT_GE(seconds, 30);
    EXPECT_LE(seconds, 36);
    EXPECT_TRUE(logged("restored defaults (watchdog)"));
    // The lid is open: the machine is not put to sleep.
    EXPECT_TRUE(logind.suspendCalls().empty());
}

TEST_F(HelperProgramTest, TheBatteryAtSevenPercentEndsTheLidLockAndSleepsAClosedMachine) {
    startHelper();
    send(HelperRequest::Apply{lidOff});
    ASSERT_EQ(lidLocks().size(), 1u);
    // With the lid closed, ending the lock on a low battery also puts the machine to sleep.
    logind.setLidClosed(true);

    // 8 % is above the cutoff: after a full watchdog pass the lock must still be held.
    machine.setBattery(8, true);
    send(HelperRequest::Heartbeat{});
    // A whole watchdog pass at 8 %: the next one has begun reading.
    ASSERT_TRUE(machine.waitForBatteryReads(2)) << machine.log("helper");
    EXPECT_EQ(lidLocks().size(), 1u);

    // 7 % ends the lock, and the suspend call follows.
    machine.setBattery(7, true);
    EXPECT_TRUE(eventually([&] { return lidLocks().empty(); })) << machine.log("helper");
    EXPECT_TRUE(logged("HARD KILL: battery at 7%"));
    // logind sees the lock go before the helper logs its restore.
    EXPECT_TRUE(logged("restored defaults (battery at 7%)")) << machine.log("helper");
    // Exactly one suspend call, made with false.
    EXPECT_TRUE(eventually([&] { return logind.suspendCalls() == std::vector<bool>{false}; }));

    // While it lasts, lid sleep stays on whatever the service asks.
    EXPECT_EQ(send(HelperRequest::Apply{lidOff}).plan, HelperPlan::released());
    EXPECT_TRUE(logged("refusing to disable sleep: battery at 7%"));
    EXPECT_TRUE(lidLocks().empty());
}

TEST_F(HelperProgramTest, TermAndHangUpBothRestoreAndEndCleanly) {
    // Each signal gets a fresh helper holding both the lock and the deferral.
    for (int signal : {SIGTERM, SIGHUP}) {
        startHelper();
        send(HelperRequest::Apply{both});
        ASSERT_EQ(lidLocks().size(), 1u);
        ::kill(helper->pid(), signal);
        // Exit status 0 and not 128 plus the signal: the helper handles the signal, restores and
        // ends by itself.
        EXPECT_EQ(waitExit(), 0) << signal;
        EXPECT_EQ(messages().back(), "restored defaults (signal)") << signal;
        EXPECT_FALSE(std::filesystem::exists(dropIn())) << signal;
        EXPECT_TRUE(eventually([&] { return lidLocks().empty(); })) << signal;
        // Cleared so the next round's startHelper waits for the new helper's socket.
        std::filesystem::remove(machine.inside("/run/orvia-helper.sock"));
    }
}

TEST_F(HelperProgramTest, TheServiceSeesTheHelperAfterATick) {
    startHelper();
    // A unit file in the machine makes the service report the helper as installed.
    std::ofstream(machine.inside("/etc/systemd/system/orvia-helper.service")) << "[Service]\n";
    ServiceHome home;
    std::filesystem::create_directories(home.path() / "run");
    // ORVIA_NO_HELPER set to 0 lets the service look for the helper.
    auto service = machine.start("orviad", {ORVIA_SERVICE_PATH}, home.environment({{"ORVIA_NO_HELPER", "0"}}));

    DaemonStatus status;
    EXPECT_TRUE(eventually(
        [&] {
            // status throws until the service listens; that counts as not yet.
            try {
                status = DaemonClient(home.socket()).status();
                return status.system.helperAvailable;
            } catch (const std::exception&) {
                return false;
            }
        }))
        << machine.log("orviad") << machine.log("helper");
    EXPECT_TRUE(status.helperInstalled);
}

TEST_F(HelperProgramTest, TheServiceSaysTheLidIsNotSafeWhileLogindRefusesTheHelperItsLock) {
    machine.setBattery(80, false);
    // On mains power, so the battery cannot be what keeps the lid from being safe.
    machine.setSupply("AC", {{"type", "Mains"}, {"online", "1"}});
    // Refuses the next 1000 lid requests, which covers every tick until the reset below.
    logind.refuseLidLocks(1000, "Access denied");
    startHelper();
    std::ofstream(machine.inside("/etc/systemd/system/orvia-helper.service")) << "[Service]\n";
    ServiceHome home;
    std::filesystem::create_directories(home.path() / "run");
    // The machine's logind grants the service its idle and sleep locks, so
    // the lid alone decides what the status says.
    auto service = machine.start("orviad", {ORVIA_SERVICE_PATH},
                                 home.environment({{"ORVIA_NO_HELPER", "0"},
                                                   {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/dbus/system_bus_socket"}}));
    DaemonClient client(home.socket());
    ASSERT_TRUE(eventually([&] { return client.isRunning(); })) << machine.log("orviad");
    // Asks to stay awake for an hour, which is what makes the service want the lid lock.
    client.send(DaemonRequest::Command{UserCommand::StayAwake{std::chrono::system_clock::now() + std::chrono::hours(1)}},
                std::chrono::duration<double>(patience).count());

    // The service asks for the lid at its tick; the helper answers that it
    // does not hold it.
    const std::string refusal =
        "disablesleep 1 failed: logind did not grant the handle-lid-switch lock: Access denied";
    ASSERT_TRUE(logged(refusal)) << machine.log("helper") << machine.log("orviad");
    // Returns the last status read even if the flags never came, so the assertion below reports
    // it.
    auto current = [&] {
        DaemonStatus status;
        eventually([&] {
            status = client.status();
            return status.system.helperAvailable && status.plan.preventIdleSleep;
        });
        return status;
    };
    DaemonStatus status = current();
    ASSERT_TRUE(status.system.helperAvailable && status.plan.preventIdleSleep) << machine.log("orviad");
    EXPECT_FALSE(status.plan.disableLidSleep);
    EXPECT_EQ(status.headline.find("lid-safe"), std::string::npos) << status.headline;
    // The panel's lid tile, from what the service answered.
    const auto lidTile = MenuHeaderText::tiles(status, OrviaConfig())[2];
    EXPECT_EQ(lidTile.title, "Lid sleeps");
    EXPECT_TRUE(lidTile.help.ends_with("Closing the lid will sleep the computer: the system refused the helper's lid lock."))
        << lidTile.help;
    auto text = runTool({"status"}, home.environment());
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Holding awake"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("lid-safe"), std::string::npos) << text.out;
    EXPECT_TRUE(lidLocks().empty());

    // Once logind gives the lock at a later tick, the lid is safe.
    logind.refuseLidLocks(0, "");
    EXPECT_TRUE(eventually([&] { return client.status().plan.disableLidSleep; })) << machine.log("helper");
    EXPECT_EQ(lidLocks().size(), 1u);
    EXPECT_EQ(MenuHeaderText::tiles(client.status(), OrviaConfig())[2].title, "Lid-safe");
    text = runTool({"status"}, home.environment());
    EXPECT_NE(text.out.find("lid-safe"), std::string::npos) << text.out;
    // The service asks at every tick, yet the refusal is logged only once.
    EXPECT_EQ(std::ranges::count(messages(), refusal), 1) << machine.log("helper");
}

TEST_F(HelperProgramTest, UpdatesAreDeferredExactlyWhenAptThenReadsZero) {
    struct Case {
        std::string label;
        /// Where the user's setting lives: a file of apt.conf.d, "apt.conf", or nowhere.
        std::optional<std::string> place;
        /// The file the log names when it wins over the drop-in.
        std::optional<std::string> overriding;
    };
    const std::vector<Case> cases{
        {"20auto-upgrades", "20auto-upgrades", std::nullopt},
        {"local-upgrades", "local-upgrades", std::nullopt},
        {"a later zz file", "zzz-upgrades", "/etc/apt/apt.conf.d/zzz-upgrades"},
        {"apt.conf", "apt.conf", "/etc/apt/apt.conf"},
        {"absent", std::nullopt, std::nullopt},
    };
    startHelper();
    for (const auto& c : cases) {
        // Removes the fixture's file so that each case's place alone holds the user's setting.
        std::filesystem::remove(machine.aptFolder() / "20auto-upgrades");
        std::filesystem::path file;
        if (c.place) {
            file = *c.place == "apt.conf" ? machine.aptMainFile() : machine.aptFolder() / *c.place;
            std::ofstream(file) << userSetting;
        }
        // The whole configuration before the Apply, which a release must give back exactly.
        const std::string before = aptConfig({"dump"});

        const auto plan = send(HelperRequest::Apply{updatesOnly}).plan;
        const std::string effective = effectiveSetting();
        // The answered plan must agree with what apt-config then reads.
        EXPECT_EQ(plan.deferOSUpdates, effective == "V='0'\n") << c.label << ": " << effective;
        // Deferral fails only where a file read after the drop-in sets the value: zzz-upgrades, or
        // apt.conf.
        EXPECT_EQ(plan.deferOSUpdates, !c.overriding) << c.label;
        if (c.overriding) {
            // An overridden deferral writes nothing and saves nothing.
            EXPECT_FALSE(std::filesystem::exists(dropIn())) << c.label;
            EXPECT_EQ(FileText::read(stateFile()), "{}") << c.label;
            EXPECT_EQ(aptConfig({"dump"}), before) << c.label;
            EXPECT_EQ(messages().back(), "not deferring updates: " + *c.overriding +
                                             " overrides the deferral (the setting reads \"1\")")
                << c.label << machine.log("helper");
        }

        // A release after each case; the dump must match what came before.
        send(HelperRequest::Apply{HelperPlan::released()});
        EXPECT_FALSE(std::filesystem::exists(dropIn())) << c.label;
        EXPECT_EQ(aptConfig({"dump"}), before) << c.label;
        if (c.place) std::filesystem::remove(file);
    }
}

TEST_F(HelperProgramTest, ARefusedStateFolderIsAnsweredAsNotDeferred) {
    const std::string folder = machine.inside("/var/lib/orvia");
    // Three state folders the helper refuses: writable by everyone, owned by uid 1000, and a
    // symlink.
    const std::vector<std::pair<std::string, std::function<void()>>> refusals{
        {"writable by others",
         [&] {
             std::filesystem::create_directory(folder);
             ::chmod(folder.c_str(), 0777);
         }},
        {"another user's",
         [&] {
             std::filesystem::create_directory(folder);
             ASSERT_EQ(::chown(folder.c_str(), 1000, 1000), 0);
         }},
        {"a symlink",
         [&] {
             std::filesystem::create_directory(folder + "-elsewhere");
             std::filesystem::create_directory_symlink(folder + "-elsewhere", folder);
         }},
    };
    startHelper();
    for (const auto& [label, refuse] : refusals) {
        refuse();
        // A refused state folder makes the deferral answered as released.
        EXPECT_EQ(send(HelperRequest::Apply{updatesOnly}).plan, HelperPlan::released()) << label;
        EXPECT_FALSE(std::filesystem::exists(dropIn())) << label;
        // Still the fixture's "1": nothing was written.
        EXPECT_EQ(effectiveSetting(), "V='1'\n") << label;
        EXPECT_TRUE(messages().back().starts_with("not deferring updates: refusing the state folder /var/lib/orvia: "))
            << label << machine.log("helper");
        send(HelperRequest::Apply{HelperPlan::released()});
        // Removes both the folder and any symlink target, so the next case starts without them.
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(folder + "-elsewhere");
    }
}

TEST_F(HelperProgramTest, UninstallingAfterAKillWhileDeferringGivesTheSettingBack) {
    const std::string before = aptConfig({"dump"});
    startHelper();
    ASSERT_TRUE(send(HelperRequest::Apply{both}).plan.deferOSUpdates);
    ASSERT_EQ(effectiveSetting(), "V='0'\n");
    ::kill(helper->pid(), SIGKILL);
    waitExit();
    ASSERT_TRUE(std::filesystem::exists(dropIn()));

    // The tool's uninstall gives the setting back without the helper running.
    auto result = machine.run({ORVIA_TOOL_PATH, "helper", "uninstall"}, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dropIn()));
    EXPECT_FALSE(std::filesystem::exists(stateFile()));
    EXPECT_EQ(aptConfig({"dump"}), before);
    // The user's file ends byte for byte as the fixture wrote it.
    EXPECT_EQ(FileText::read(machine.aptFolder() / "20auto-upgrades"), userSetting);
}

TEST_F(HelperProgramTest, AStartRemovesADropInOfOursThatNothingSaved) {
    const std::string before = aptConfig({"dump"});
    // Both names are written with "0", with no state file to say that anything was saved.
    for (const auto& left : {dropIn(), formerDropIn()}) std::ofstream(left) << "APT::Periodic::Unattended-Upgrade \"0\";\n";
    // Before the start, the drop-ins win and updates read as off.
    ASSERT_EQ(effectiveSetting(), "V='0'\n");

    startHelper();
    EXPECT_TRUE(eventually([&] { return logged("restored defaults (launch)"); })) << machine.log("helper");
    EXPECT_FALSE(std::filesystem::exists(dropIn()));
    EXPECT_FALSE(std::filesystem::exists(formerDropIn()));
    EXPECT_EQ(aptConfig({"dump"}), before);
    // A separate log line reports the setting given back, beside the launch restore.
    EXPECT_TRUE(logged("restored automatic system updates setting"));
}

TEST_F(HelperProgramTest, AnotherUsersFloodOfIdleConnectionsCannotCrowdOutTheAllowedUser) {
    // The soft limit systemd gives a service; the helper raises it itself.
    startHelper({"/usr/bin/prlimit", "--nofile=1024:8192", "--"});
    std::string limits;
    EXPECT_TRUE(eventually([&] {
        limits = readFile("/proc/" + std::to_string(helper->pid()) + "/limits");
        // Soft and hard limits both read 8192, so the helper raised the soft limit from the 1024
        // it was given.
        return std::regex_search(limits, std::regex("Max open files +8192 +8192 "));
    })) << limits;

    // Uid 1001 opens 2,000 connections and keeps every one of them, checking
    // that the helper closes each at once (within 3 s at the most); meanwhile uid 1000 sends
    // heartbeats until the flood is over, timing each.
    const std::string script = R"(
import os, resource, select, socket, time
PATH = '/run/orvia-helper.sock'

def become(uid):
    os.setgroups([])
    os.setgid(uid)
    os.setuid(uid)

def flood():
    resource.setrlimit(resource.RLIMIT_NOFILE, (4096, 4096))
    become(1001)
    held, late = [], 0
    for _ in range(2000):
        s = socket.socket(socket.AF_UNIX)
        s.settimeout(5)
        s.connect(PATH)
        held.append(s)
        poll = select.poll()
        poll.register(s, select.POLLIN)
        try:
            closed = bool(poll.poll(3000)) and s.recv(1) == b''
        except OSError:
            closed = True
        if not closed:
            late += 1
            break
    print('flood', len(held), late, flush=True)

def allowed(done):
    become(1000)
    sent = answered = 0
    slowest = 0.0
    while not select.select([done], [], [], 0)[0]:
        started = time.monotonic()
        sent += 1
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(5)
                s.connect(PATH)
                s.sendall(b'{"heartbeat":{}}\n')
                if s.makefile().readline().startswith('{"ok":'):
                    answered += 1
        except OSError:
            pass
        slowest = max(slowest, time.monotonic() - started)
    print('allowed', sent, answered, '%.3f' % slowest, flush=True)

done, flooding = os.pipe()
children = []
for work in (lambda: allowed(done), flood):
    pid = os.fork()
    if pid == 0:
        if work is flood:
            os.close(done)
        else:
            os.close(flooding)
        work()
        os._exit(0)
    children.append(pid)
os.close(flooding)
for pid in children:
    os.waitpid(pid, 0)
)";
    // Run as root: one child raises its own limit to 4096 so its 2000 sockets fit, then floods as
    // uid 1001. The other sends heartbeats as uid 1000 until the pipe shows end of file, which
    // happens once the flooding child exits and its write end closes.
    auto result = machine.run({"/usr/bin/python3", "-c", script}, {{"PATH", "/usr/bin:/bin"}});
    ASSERT_EQ(result.status, 0) << result.err;
    std::smatch flood, allowed;
    ASSERT_TRUE(std::regex_search(result.out, flood, std::regex("flood (\\d+) (\\d+)"))) << result.out;
    ASSERT_TRUE(std::regex_search(result.out, allowed, std::regex("allowed (\\d+) (\\d+) ([0-9.]+)"))) << result.out;
    // Every one of the 2000 connects succeeded.
    EXPECT_EQ(flood[1], "2000") << result.out;
    // No connection was left open past 3 s.
    EXPECT_EQ(flood[2], "0") << "a connection of another user stayed open: " << result.out;
    EXPECT_GE(std::stoi(allowed[1]), 1) << result.out;
    // At least one heartbeat was sent, each was answered, and the slowest took under a second.
    EXPECT_EQ(allowed[1], allowed[2]) << result.out;
    EXPECT_LT(std::stod(allowed[3]), 1.0) << result.out;
    // The helper still answers after the flood.
    EXPECT_TRUE(send(HelperRequest::Heartbeat{}).lastHeartbeat.has_value());
}

} // namespace
} // namespace orvia::testing
