/*
 * Runs the real InhibitorLock, IdleSleepAssertion, PowerController and LogindSession code over
 * D-Bus against one MockLogind shared by the suite. Tests compare the mock's list of inhibitors
 * with what each call should hold. They use waitForInhibitors where a release only shows once
 * logind notices the closed descriptor. They also cover refusals, descriptors leaking into
 * children, a holder killed outright, a missing or empty system bus, the fallback to
 * Logind::suspend in sleepNow, and how session and lid hints become a LoginSessionReading.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "OrviaBus/InhibitorLock.hpp"
#include "OrviaBus/Logind.hpp"
#include "OrviaBus/LogindSession.hpp"
#include "OrviaBus/PowerController.hpp"
#include "OrviaKit/HelperResponse.hpp"
#include "OrviaKitTests/FakePeer.hpp"
#include "OrviaKitTests/ScopedEnvironment.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/MockLogind.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Only preventIdleSleep is on, so the controller takes the idle and sleep locks and nothing for
// the lid.
PowerPlan holding(std::vector<std::string> reasons) {
    return PowerPlan{.preventIdleSleep = true, .disableLidSleep = false, .deferOSUpdates = false, .reasons = reasons};
}

/// One block lock per kind, both with the same description.
std::vector<MockInhibitor> idleSleep(const std::string& why) {
    // Each entry reads kind, holder name, description and mode.
    return {{"idle", "Orvia", why, "block"}, {"sleep", "Orvia", why, "block"}};
}

/// One logind mock for the suite, back to its start before each test.
class LogindBusTest : public ::testing::Test {
protected:
    // The mock is built once for the suite, and SetUp resets it before every test so no inhibitor,
    // session, refusal or suspend call carries over.
    static void SetUpTestSuite() { logind = std::make_unique<MockLogind>(); }
    static void TearDownTestSuite() { logind.reset(); }
    void SetUp() override { logind->reset(); }

    /// A controller with the real logind assertion and no helper.
    PowerController controller() {
        // Neither the socket nor the service file exists, so the helper counts as not installed
        // and only the logind path is exercised.
        return PowerController(HelperClient(folder.path() / "none.sock"), IdleSleepAssertion(), Logind::suspend,
                               folder.path() / "none.service");
    }

    static inline std::unique_ptr<MockLogind> logind;
    // This clears the variable so an outside ORVIA_NO_HELPER cannot change which path the
    // controller takes.
    ScopedEnvironment noOverride{"ORVIA_NO_HELPER", nullptr};
    TemporaryDirectory folder;
};

TEST_F(LogindBusTest, HoldingPlansTakeOneLockPerKindOwnedByOrviaAndDescribedByTheFirstReasonAloneAndReleaseDropsThem) {
    auto power = controller();
    power.apply(holding({"claude working", "codex working"}));
    EXPECT_TRUE(power.holdsIdleAssertion());
    EXPECT_EQ(logind->inhibitors(), idleSleep("claude working"));

    // The new reason's locks are listed as soon as the plan is applied, the
    // old ones still beside them until logind sees them closed.
    power.apply(holding({"codex working"}));
    EXPECT_TRUE(power.holdsIdleAssertion());
    const auto listed = logind->inhibitors();
    for (const auto& lock : idleSleep("codex working"))
        EXPECT_NE(std::find(listed.begin(), listed.end(), lock), listed.end()) << lock;
    // This waits until logind has dropped the closed old pair, leaving only the new one.
    EXPECT_EQ(logind->waitForInhibitors(2), idleSleep("codex working"));

    power.apply(PowerPlan::released());
    EXPECT_FALSE(power.holdsIdleAssertion());
    EXPECT_EQ(logind->waitForInhibitors(0), std::vector<MockInhibitor>{});
}

TEST_F(LogindBusTest, InhibitorLocksBlockWhatTheyAreAskedFor) {
    auto lock = InhibitorLock::take("handle-lid-switch", "keeping the lid open");
    EXPECT_TRUE(lock.isHeld());
    const MockInhibitor expected{"handle-lid-switch", "Orvia", "keeping the lid open", "block"};
    EXPECT_EQ(logind->inhibitors(), std::vector{expected});
    lock.release();
    EXPECT_EQ(logind->waitForInhibitors(0), std::vector<MockInhibitor>{});
}

TEST_F(LogindBusTest, ARefusedLockSaysWhyInLogindsWords) {
    // Only the next lid lock is refused, so the second take below is granted.
    logind->refuseLidLocks(1, "Access denied");
    std::string refusal;
    // The refusal string receives logind's error message as it stands.
    auto refused = InhibitorLock::take("handle-lid-switch", "keeping the lid open", &refusal);
    EXPECT_FALSE(refused.isHeld());
    EXPECT_EQ(refusal, "Access denied");
    EXPECT_TRUE(logind->inhibitors().empty());

    auto granted = InhibitorLock::take("handle-lid-switch", "keeping the lid open", &refusal);
    EXPECT_TRUE(granted.isHeld());
    EXPECT_EQ(logind->inhibitors().size(), 1u);
}

TEST_F(LogindBusTest, ChildStartedWhileHeldDoesNotKeepTheInhibitor) {
    auto power = controller();
    power.apply(holding({"agent running"}));
    ASSERT_EQ(logind->inhibitors().size(), 2u);

    // Spawned with nothing closed on purpose: only close-on-exec keeps the lock from it.
    char sleep[] = "/bin/sleep", seconds[] = "30";
    char* arguments[] = {sleep, seconds, nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, sleep, nullptr, nullptr, arguments, environ), 0);
    power.apply(PowerPlan::released());
    // Had the child inherited a lock descriptor, logind would keep the inhibitor while the child's
    // 30 seconds ran, and this list would not empty.
    EXPECT_EQ(logind->waitForInhibitors(0), std::vector<MockInhibitor>{});
    // WNOHANG returns 0 for a running child, which shows the release did not depend on the child's
    // exit.
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the child should still run";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(LogindBusTest, KilledHolderLeavesNoInhibitorBehind) {
    int ready[2];
    // The child writes one byte saying whether it holds the locks. If it dies first, the parent
    // has closed its own write end, so read returns 0 and the test fails instead of blocking.
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        IdleSleepAssertion assertion;
        assertion.set(true, "held by a child");
        char held = assertion.isHeld() ? 1 : 0;
        (void)::write(ready[1], &held, 1);
        while (true) ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(logind->inhibitors(), idleSleep("held by a child"));

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // No destructor ran in the killed child, so only the kernel closing its descriptors can clear
    // these.
    EXPECT_EQ(logind->waitForInhibitors(0), std::vector<MockInhibitor>{});
}

TEST_F(LogindBusTest, WithoutLogindTheAssertionIsNotHeldAndTheNextApplyRetries) {
    PrivateBus empty(PrivateBus::Kind::system);
    const std::string missing = "unix:path=" + (folder.path() / "no-bus").string();
    auto power = controller();
    // The cases are an address with no socket, then a system bus with no logind on it, and each
    // apply must give up within a second.
    for (const std::string& address : {missing, empty.address()}) {
        SCOPED_TRACE(address);
        ScopedEnvironment elsewhere("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
        const auto start = steady_clock::now();
        power.apply(holding({"agent running"}));
        EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
        EXPECT_FALSE(power.holdsIdleAssertion());
    }
    // Pointed back at the mock's bus, the same controller retries and takes the locks.
    ScopedEnvironment back("DBUS_SYSTEM_BUS_ADDRESS", logind->bus().address().c_str());
    power.apply(holding({"agent running"}));
    EXPECT_TRUE(power.holdsIdleAssertion());
    EXPECT_EQ(logind->inhibitors(), idleSleep("agent running"));
}

TEST_F(LogindBusTest, SleepNowSuspendsThroughLogindOnlyWhenTheHelperDoesNotAnswer) {
    const std::string ok = OrviaJSON::encode(HelperResponse(HelperResponse::Ok{HelperStatus{.version = "0.5.0", .plan = HelperPlan{}}}), false);
    const std::string refused = OrviaJSON::encode(HelperResponse(HelperResponse::Error{"no"}), false);
    struct Case {
        const char* name;
        FakePeer::Answer answer;
        std::vector<bool> suspends;
    };
    // Suspend calls are recorded by the argument each carried. There are none when the helper
    // answers ok, and one with false when it refuses or stays silent.
    const std::vector<Case> cases{
        {"helper answers ok", [&](const std::string&) { return std::optional(ok); }, {}},
        {"helper answers an error", [&](const std::string&) { return std::optional(refused); }, {false}},
        {"helper stays silent", FakePeer::silent(), {false}},
    };
    const auto unitFile = folder.path() / "orvia-helper.service";
    // Because the unit file exists, the helper counts as installed and is asked first.
    std::ofstream(unitFile) << "[Unit]\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logind->reset();
        FakePeer helper(c.answer);
        PowerController power(HelperClient(helper.path()), IdleSleepAssertion(), Logind::suspend, unitFile);
        power.sleepNow();
        // Exactly one sleepNow request reaches the helper in every case.
        EXPECT_EQ(helper.lines(), std::vector<std::string>{R"({"sleepNow":{}})"});
        EXPECT_EQ(logind->suspendCalls(), c.suspends);
    }
}

TEST_F(LogindBusTest, SessionReadingsFollowTheUsersSession) {
    const uint32_t me = ::getuid(), someoneElse = me + 1000;
    const Date now = dateFromSeconds(1'800'000'000);
    // Hints are in microseconds. Now is 1'800'000'000 s, so 1'799'999'970'000'000 µs is 30 s
    // before it, and the other value is 100 s after it.
    const uint64_t thirtySecondsAgo = 1'799'999'970'000'000, inTheFuture = 1'800'000'100'000'000;
    struct Session {
        uint32_t uid;
        const char* type;
        bool idle;
        uint64_t since;
        bool locked;
    };
    struct Case {
        const char* name;
        std::vector<Session> sessions;
        std::optional<bool> lid;
        LoginSessionReading expected;
    };
    // Each reading is idle seconds, screen locked and lid closed. An idle-since in the future
    // gives an empty reading. The user's x11 session wins over their tty session, and another
    // user's x11 session listed before it is ignored. A lid that is never set reads as unknown.
    const std::vector<Case> cases{
        {"no session, no lid", {}, std::nullopt, {}},
        {"idle and locked", {{me, "tty", true, thirtySecondsAgo, true}}, false, {30, true, false}},
        {"idle hint off", {{me, "tty", false, thirtySecondsAgo, false}}, true, {0, false, true}},
        {"idle since a moment ahead of the clock", {{me, "wayland", true, inTheFuture, false}}, std::nullopt, {}},
        {"graphical session first",
         {{me, "tty", false, 0, false}, {someoneElse, "x11", true, thirtySecondsAgo, true},
          {me, "x11", true, thirtySecondsAgo, true}},
         std::nullopt,
         {30, true, std::nullopt}},
        {"only another user's session", {{someoneElse, "wayland", true, thirtySecondsAgo, true}}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logind->reset();
        for (std::size_t i = 0; i < c.sessions.size(); ++i) {
            const auto& s = c.sessions[i];
            auto path = logind->addSession("c" + std::to_string(i), s.uid, s.type);
            logind->setSessionHints(path, s.idle, s.since, s.locked);
        }
        if (c.lid) logind->setLidClosed(*c.lid);
        // A fresh reader is used per case, over the mock as reset and refilled above.
        EXPECT_EQ(LogindSession().read(now), c.expected);
    }
}

TEST_F(LogindBusTest, OneReaderFollowsChangesAndOutlivesAStalledOrMissingBus) {
    const Date now = dateFromSeconds(1'800'000'000);
    LogindSession reader;
    auto path = logind->addSession("c1", ::getuid(), "x11");
    // The session exists but carries no hints yet, so the reading is empty.
    EXPECT_EQ(reader.read(now), LoginSessionReading{});

    // Idle since 10 s before now gives idleSeconds 10.
    logind->setSessionHints(path, true, 1'799'999'990'000'000, true);
    logind->setLidClosed(true);
    const LoginSessionReading away{.idleSeconds = 10, .screenLocked = true, .lidClosed = true};
    EXPECT_EQ(reader.read(now), away);

    // A logind that takes calls but never answers costs one call's time limit.
    const pid_t mock = logind->bus().pids().at(1);
    ::kill(mock, SIGSTOP);
    const auto start = steady_clock::now();
    // The stalled read returns an empty reading rather than blocking, in 2 to 4 seconds.
    EXPECT_EQ(reader.read(now), LoginSessionReading{});
    const auto elapsed = steady_clock::now() - start;
    ::kill(mock, SIGCONT);
    EXPECT_GE(elapsed, milliseconds(2000));
    EXPECT_LT(elapsed, milliseconds(4000));
    EXPECT_EQ(reader.read(now), away);

    ScopedEnvironment missing("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (folder.path() / "no-bus").string()).c_str());
    // With no bus at all, a new reader returns an empty reading.
    EXPECT_EQ(LogindSession().read(now), LoginSessionReading{});
}

} // namespace
