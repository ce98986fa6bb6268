#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <sstream>

#include "EndToEnd/PrivateMachine.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "OrviaFiles/FileText.hpp"
#include "OrviaKit/DaemonClient.hpp"
#include "OrviaKit/HelperClient.hpp"
#include "TestSupport/MockLogind.hpp"

namespace orvia::testing {
namespace {

const HelperPlan lidOff{true, false};
const HelperPlan both{true, true};
const HelperPlan updatesOnly{false, true};

/// The socket path in a dbus-daemon address ("unix:path=/tmp/x/dbus-1,guid=…").
std::filesystem::path socketOf(const std::string& address) {
    auto start = address.find("path=") + 5;
    return address.substr(start, address.find(',', start) - start);
}

/// The built `orvia-helper` running as root in a private machine with a
/// mocked logind, allowing uid 1000.
class HelperProgramTest : public ::testing::Test {
protected:
    HelperProgramTest() : machine({socketOf(logind.bus().address()), {}}) {
        std::ofstream(machine.aptFolder() / "20auto-upgrades") << "APT::Periodic::Unattended-Upgrade \"1\";\n";
        machine.setBattery(50, true);
    }

    void startHelper() {
        helper = machine.start("helper", {ORVIA_HELPER_PATH, "--allow-uid", "1000"});
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(machine.inside("/run/orvia-helper.sock")); }))
            << machine.log("helper");
    }

    HelperStatus send(const HelperRequest& request) {
        return HelperClient(machine.inside("/run/orvia-helper.sock")).send(request, 5);
    }

    /// The reply to a heartbeat from a client running as `uid`.
    std::string heartbeatAs(uint32_t uid) {
        const std::string client =
            "import socket\n"
            "s = socket.socket(socket.AF_UNIX)\n"
            "s.connect('/run/orvia-helper.sock')\n"
            "s.sendall(b'{\"heartbeat\":{}}\\n')\n"
            "print(s.makefile().readline(), end='')\n";
        const std::string id = std::to_string(uid);
        auto result = machine.run({"/usr/bin/setpriv", "--reuid", id, "--regid", id, "--clear-groups",
                                   "/usr/bin/python3", "-c", client},
                                  {{"PATH", "/usr/bin:/bin"}});
        return result.out + result.err;
    }

    /// The helper's log messages, without their times.
    std::vector<std::string> messages() const {
        std::vector<std::string> messages;
        std::istringstream in(machine.log("helper"));
        for (std::string line; std::getline(in, line);) messages.push_back(line.size() > 21 ? line.substr(21) : line);
        return messages;
    }
    /// Whether the helper logs `message`, waiting for it.
    bool logged(const std::string& message) const {
        return eventually([&] { return std::ranges::count(messages(), message) > 0; });
    }

    std::vector<MockInhibitor> lidLocks() {
        std::vector<MockInhibitor> locks;
        for (const auto& lock : logind.inhibitors())
            if (lock.what == "handle-lid-switch") locks.push_back(lock);
        return locks;
    }
    std::filesystem::path dropIn() const { return machine.aptFolder() / "99orvia-defer-updates"; }
    std::string stateFile() const { return machine.inside("/var/lib/orvia/helper-state.json"); }

    /// Waits for the helper to end by itself; its exit status.
    std::optional<int> waitExit() {
        std::optional<int> status;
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
    PrivateMachine machine;
    std::unique_ptr<OwnedProcess> helper;
};

TEST_F(HelperProgramTest, AnswersRootAndTheAllowedUIDAndNoOneElse) {
    startHelper();
    struct stat info {};
    ASSERT_EQ(::stat(machine.inside("/run/orvia-helper.sock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u);

    auto status = send(HelperRequest::Heartbeat{});
    EXPECT_EQ(status.version, "0.5.0");
    EXPECT_EQ(status.watchdogSeconds, 30);
    EXPECT_TRUE(status.lastHeartbeat.has_value());

    EXPECT_TRUE(heartbeatAs(1000).starts_with(R"({"ok":)")) << heartbeatAs(1000);
    EXPECT_EQ(heartbeatAs(1001), "{\"error\":{\"_0\":\"forbidden\"}}\n");
    EXPECT_TRUE(logged("orvia-helper 0.5.0 starting; allowed uids [0, 1000]")) << machine.log("helper");
    EXPECT_TRUE(logged("restored defaults (launch)"));
}

TEST_F(HelperProgramTest, ApplyHoldsTheLidLockAndDefersUpdatesUntilReleased) {
    startHelper();
    EXPECT_EQ(send(HelperRequest::Apply{both}).plan, both);
    auto locks = lidLocks();
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].who, "Orvia");
    EXPECT_EQ(locks[0].mode, "block");
    EXPECT_EQ(FileText::read(dropIn()), "APT::Periodic::Unattended-Upgrade \"0\";\n");
    EXPECT_EQ(FileText::read(stateFile()), R"({"originalAutoInstall":"1"})");

    EXPECT_EQ(send(HelperRequest::Apply{HelperPlan::released()}).plan, HelperPlan::released());
    EXPECT_TRUE(eventually([&] { return lidLocks().empty(); }));
    EXPECT_FALSE(std::filesystem::exists(dropIn()));
    EXPECT_EQ(FileText::read(stateFile()), "{}");
    EXPECT_EQ(FileText::read(machine.aptFolder() / "20auto-upgrades"), "APT::Periodic::Unattended-Upgrade \"1\";\n");
}

TEST_F(HelperProgramTest, AHelperKilledWhileDeferringGivesTheSettingBackAtItsNextStart) {
    startHelper();
    send(HelperRequest::Apply{both});
    ::kill(helper->pid(), SIGKILL);
    waitExit();
    // logind drops the lock of a process that is gone; the deferral stays.
    EXPECT_TRUE(eventually([&] { return lidLocks().empty(); }));
    EXPECT_TRUE(std::filesystem::exists(dropIn()));
    std::filesystem::remove(machine.inside("/run/orvia-helper.sock"));

    startHelper();
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(dropIn()); })) << machine.log("helper");
    EXPECT_EQ(FileText::read(stateFile()), "{}");
    EXPECT_EQ(messages().back(), "restored defaults (launch)");
}

TEST_F(HelperProgramTest, TheWatchdogRestoresEverythingAfterThirtySecondsOfSilence) {
    startHelper();
    send(HelperRequest::Apply{both});
    ASSERT_EQ(lidLocks().size(), 1u);

    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(dropIn()); }, 45000ms)) << machine.log("helper");
    EXPECT_TRUE(eventually([&] { return lidLocks().empty(); }));
    const auto all = messages();
    auto watchdog = std::find_if(all.begin(), all.end(),
                                 [](const std::string& line) { return line.starts_with("WATCHDOG: no heartbeat for "); });
    ASSERT_NE(watchdog, all.end()) << machine.log("helper");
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
    logind.setLidClosed(true);

    machine.setBattery(8, true);
    send(HelperRequest::Heartbeat{});
    // A whole watchdog pass at 8 %: the next one has begun reading.
    ASSERT_TRUE(machine.waitForBatteryReads(2)) << machine.log("helper");
    EXPECT_EQ(lidLocks().size(), 1u);

    machine.setBattery(7, true);
    EXPECT_TRUE(eventually([&] { return lidLocks().empty(); })) << machine.log("helper");
    EXPECT_TRUE(logged("HARD KILL: battery at 7%"));
    // logind sees the lock go before the helper logs its restore.
    EXPECT_TRUE(logged("restored defaults (battery at 7%)")) << machine.log("helper");
    EXPECT_TRUE(eventually([&] { return logind.suspendCalls() == std::vector<bool>{false}; }));

    // While it lasts, lid sleep stays on whatever the service asks.
    EXPECT_EQ(send(HelperRequest::Apply{lidOff}).plan, HelperPlan::released());
    EXPECT_TRUE(logged("refusing to disable sleep: battery at 7%"));
    EXPECT_TRUE(lidLocks().empty());
}

TEST_F(HelperProgramTest, TermAndHangUpBothRestoreAndEndCleanly) {
    for (int signal : {SIGTERM, SIGHUP}) {
        startHelper();
        send(HelperRequest::Apply{both});
        ASSERT_EQ(lidLocks().size(), 1u);
        ::kill(helper->pid(), signal);
        EXPECT_EQ(waitExit(), 0) << signal;
        EXPECT_EQ(messages().back(), "restored defaults (signal)") << signal;
        EXPECT_FALSE(std::filesystem::exists(dropIn())) << signal;
        EXPECT_TRUE(eventually([&] { return lidLocks().empty(); })) << signal;
        std::filesystem::remove(machine.inside("/run/orvia-helper.sock"));
    }
}

TEST_F(HelperProgramTest, TheServiceSeesTheHelperAfterATick) {
    startHelper();
    std::ofstream(machine.inside("/etc/systemd/system/orvia-helper.service")) << "[Service]\n";
    ServiceHome home;
    std::filesystem::create_directories(home.path() / "run");
    auto service = machine.start("orviad", {ORVIA_SERVICE_PATH}, home.environment({{"ORVIA_NO_HELPER", "0"}}));

    DaemonStatus status;
    EXPECT_TRUE(eventually(
        [&] {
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

} // namespace
} // namespace orvia::testing
