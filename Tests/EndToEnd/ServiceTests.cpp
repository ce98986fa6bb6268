#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "EndToEnd/FakeService.hpp"
#include "EndToEnd/ProcessTree.hpp"
#include "EndToEnd/ServiceOnMockBuses.hpp"
#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "EndToEnd/UnitRestartRule.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/JournalEntry.hpp"
#include "OrviaFiles/InstanceLock.hpp"
#include "OrviaDaemon/HangWatchdog.hpp"
#include "OrviaDaemon/Journal.hpp"
#include "OrviaFiles/FileRotation.hpp"
#include "OrviaKit/DaemonResponse.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaPlatform/DaemonInstaller.hpp"
#include "OrviaPlatform/ProcessInfoReader.hpp"
#include "TestSupport/OwnedProcess.hpp"
#include "TestSupport/MockDesktop.hpp"
#include "TestSupport/MockLogind.hpp"
#include "TestSupport/NeedsRoot.hpp"

namespace orvia::testing {
namespace {

/// How long a whole-service test waits where it holds buses, mocks and the
/// service on a machine busy enough to give them a share of one core.
constexpr std::chrono::milliseconds busyPatience = 3 * patience;

/// The runs of the service's report of the last three hours.
std::set<std::string> reportedRuns(const ServiceUnderTest& service) {
    auto since = formatISODate(std::chrono::system_clock::now() - std::chrono::hours(3));
    auto response = OrviaJSON::decode<DaemonResponse>(service.request(R"({"report":{"since":")" + since + "\"}}"));
    std::set<std::string> runs;
    for (const auto& run : std::get<DaemonResponse::Report>(response).report.runs) runs.insert(run.run.description());
    return runs;
}

const char* kPauseA = R"({"command":{"_0":{"pause":{"_0":{"agent":"claude","session":"a"}}}}})";
const char* kResumeA = R"({"command":{"_0":{"resume":{"_0":{"agent":"claude","session":"a"}}}}})";

TEST(Service, ASecondStartSaysItIsAlreadyRunningAndLeavesTheFirstAlone) {
    ServiceHome home;
    ServiceUnderTest first(home);
    ASSERT_TRUE(first.ready());
    auto second = runChild({servicePath()}, home.environment());
    EXPECT_EQ(second.out, "orviad is already running\n");
    EXPECT_EQ(second.status, DaemonStart::alreadyRunning);
    EXPECT_TRUE(std::filesystem::exists(home.socket()));
    EXPECT_EQ(first.request(R"({"ping":{}})"), R"({"ok":{}})");
}

TEST(Service, OfTwoStartedTogetherExactlyOneRuns) {
    ServiceHome home;
    ServiceUnderTest one(home), two(home);
    ASSERT_TRUE(one.ready());
    ASSERT_TRUE(eventually([&] { return one.waitExit(0ms) || two.waitExit(0ms); }));
    // The other goes on running.
    std::this_thread::sleep_for(300ms);
    auto oneEnded = one.waitExit(0ms), twoEnded = two.waitExit(0ms);
    ASSERT_NE(oneEnded.has_value(), twoEnded.has_value());
    auto& loser = oneEnded ? one : two;
    EXPECT_EQ(*loser.waitExit(), DaemonStart::alreadyRunning);
    EXPECT_EQ(loser.said(), "orviad is already running\n");
    EXPECT_EQ((oneEnded ? two : one).request(R"({"ping":{}})"), R"({"ok":{}})");
}

// systemd starts the service again a second after it ends, for good, but
// for the statuses its unit lists: a start that cannot succeed ends with one
// of them, a crash with none.
TEST(Service, AStartThatCannotSucceedEndsWithAStatusItsUnitLeavesStoppedWhileACrashIsRestarted) {
    const std::string unit = DaemonInstaller::unit(servicePath()).render();
    for (const char* line : {"\nStartLimitIntervalSec=0\n", "\nRestart=always\n", "\nRestartSec=1\n"})
        ASSERT_NE(unit.find(line), std::string::npos) << line << unit;

    ServiceHome home;
    ServiceUnderTest first(home);
    ASSERT_TRUE(first.ready());
    const auto second = runChild({servicePath()}, home.environment());
    EXPECT_EQ(second.out, "orviad is already running\n");
    EXPECT_FALSE(restartedUnder(unit, second.status)) << second.status;
    const auto arguments = runChild({servicePath(), "--now"}, home.environment());
    EXPECT_EQ(arguments.out, "orviad failed to start: it takes no arguments\n");
    EXPECT_FALSE(restartedUnder(unit, arguments.status)) << arguments.status;

    first.signal(SIGKILL);
    const auto crashed = first.waitExit();
    ASSERT_TRUE(crashed);
    EXPECT_TRUE(restartedUnder(unit, *crashed)) << *crashed;
    EXPECT_TRUE(restartedUnder(unit, HangWatchdog::exitStatus));

    // A state folder others can write stays refused until the user mends it.
    ServiceHome refused;
    std::filesystem::create_directories(refused.dirs().stateHome);
    std::filesystem::permissions(refused.dirs().stateHome, std::filesystem::perms(0777));
    const auto folder = runChild({servicePath()}, refused.environment());
    EXPECT_EQ(folder.out, "orviad failed to start: will not use " + refused.dirs().stateHome.string() +
                              ": other users can write to it (mode 777)\n");
    EXPECT_FALSE(restartedUnder(unit, folder.status)) << folder.status;
    auto status = runTool({"status"}, refused.environment());
    EXPECT_EQ(status.status, 1);
    EXPECT_NE(status.err.find("\norvia: its last start: will not use " + refused.dirs().stateHome.string()),
              std::string::npos)
        << status.err;
}

// Under the unit's own restart rule, a cause that stays until the user acts
// leaves the unit stopped, and the start names it with what to run, on its
// output (the journal), in the log and in the status.
TEST(Service, ALastingCauseEndsWithAStatusItsUnitLeavesStoppedAndSaysWhatToRun) {
    const std::string unit = DaemonInstaller::unit(servicePath()).render();
    const std::string thenRestart = "then run `orvia daemon restart`";
    struct Case {
        const char* name;
        /// Makes the fault in the home; the environment the start gets and its last line.
        std::function<std::pair<std::map<std::string, std::string>, std::string>(const ServiceHome&)> make;
        /// Set where the status finds the cause itself, as it stands now,
        /// rather than by the start's last line: what it says then.
        std::function<std::string(const ServiceHome&)> foundNow = nullptr;
    };
    const std::vector<Case> cases{
        {"a socket path too long for the kernel",
         [&](const ServiceHome& home) {
             const auto runtime = home.path() / std::string(100, 'r');
             std::filesystem::create_directories(runtime);
             std::filesystem::permissions(runtime, std::filesystem::perms(0700));
             const auto socket = runtime / "orvia/orviad.sock";
             return std::pair{std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime.string()}},
                              "socket path too long: " + socket.string() +
                                  "; give the service a shorter XDG_RUNTIME_DIR (or XDG_STATE_HOME, where it has no "
                                  "runtime folder), " + thenRestart};
         }},
        {"a folder in the lock's place",
         [&](const ServiceHome& home) {
             const auto lock = OrviaPaths::instanceLock(home.dirs());
             std::filesystem::create_directory(lock);
             return std::pair{std::map<std::string, std::string>{}, "cannot use " + lock.string() +
                                                                          ": a folder is in its place; run `rm -r " +
                                                                          lock.string() + "`, " + thenRestart};
         }},
        {"a file in the runtime folder's place",
         [&](const ServiceHome& home) {
             const auto folder = home.dirs().runtimeDir / "orvia";
             std::filesystem::create_directories(folder.parent_path());
             std::filesystem::permissions(folder.parent_path(), std::filesystem::perms(0700));
             std::ofstream{folder};
             // The user's own, as the trust rule sees it whatever the umask.
             std::filesystem::permissions(folder, std::filesystem::perms(0600));
             return std::pair{std::map<std::string, std::string>{},
                              "cannot use " + (folder / "orviad.sock").string() + ": Not a directory: " +
                                  folder.string() + " is not a folder; run `rm " + folder.string() + "`, " + thenRestart};
         },
         [&](const ServiceHome& home) {
             const auto folder = home.dirs().runtimeDir / "orvia";
             return "it cannot start: " + folder.string() + " is not a folder, and the service's socket belongs in it; run `rm " +
                    folder.string() + "`, " + thenRestart;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHome home;
        const auto [extra, why] = c.make(home);
        const std::string line = std::string(DaemonStart::failurePrefix) + why;
        const auto started = runChild({servicePath()}, home.environment(extra));
        EXPECT_EQ(started.status, DaemonStart::refused);
        EXPECT_FALSE(restartedUnder(unit, started.status)) << started.status;
        EXPECT_EQ(started.out, line + "\n");
        EXPECT_TRUE(readFile(OrviaPaths::daemonLog(home.dirs())).ends_with(line + "\n"));
        const auto status = runTool({"status"}, home.environment(extra));
        const std::string said = c.foundNow ? c.foundNow(home) : "its last start: " + line;
        EXPECT_NE(status.err.find("\norvia: " + said + "\n"), std::string::npos) << status.err;
    }
}

// A link on the way to the service's folders that leads nowhere yet (a disk
// mounted a moment after log-in) is waited for, said once, and the service
// starts once the folder is there, without ending in between.
TEST(Service, AStateFolderThatAppearsLaterIsWaitedForAndTheServiceStartsThen) {
    ServiceHome home;
    const auto state = home.dirs().stateHome;
    const auto mounted = home.path() / "mounted-later";
    std::filesystem::remove_all(state);
    std::filesystem::create_directories(state.parent_path());
    std::filesystem::create_symlink(mounted, state);
    const std::string waiting = DaemonStart::awaitingLine(state);
    ServiceUnderTest service(home);
    ASSERT_TRUE(eventually([&] { return service.said().find(waiting) != std::string::npos; })) << service.said();
    const auto status = runTool({"status"}, home.environment());
    EXPECT_NE(status.err.find("\norvia: its last start: " + waiting + "\n"), std::string::npos) << status.err;
    // The disk comes a few seconds later.
    std::this_thread::sleep_for(5s);
    EXPECT_FALSE(service.waitExit(0ms));
    std::filesystem::create_directory(mounted);
    std::filesystem::permissions(mounted, std::filesystem::perms(0700));
    ASSERT_TRUE(service.ready());
    const std::string said = service.said();
    EXPECT_EQ(said.find(waiting), said.rfind(waiting)) << said;
}

// However the service starts or fails to, nothing is written through a link
// in its log's place.
TEST(Service, NoStartWritesThroughALinkedLog) {
    ServiceHome home;
    const auto log = OrviaPaths::daemonLog(home.dirs());
    const auto theirs = home.path() / "theirs.log";
    std::ofstream(theirs) << "theirs\n";
    std::filesystem::create_symlink(theirs, log);
    {
        ServiceUnderTest first(home);
        ASSERT_TRUE(first.ready());
        EXPECT_EQ(runChild({servicePath()}, home.environment()).status, DaemonStart::alreadyRunning);
        EXPECT_EQ(runChild({servicePath(), "--now"}, home.environment()).status, DaemonStart::wrongArguments);
        first.signal(SIGTERM);
        EXPECT_EQ(first.waitExit(), 0);
    }
    const auto lock = OrviaPaths::instanceLock(home.dirs());
    std::filesystem::permissions(lock, std::filesystem::perms(0644));
    EXPECT_EQ(runChild({servicePath()}, home.environment()).status, DaemonStart::refused);
    EXPECT_EQ(readFile(theirs), "theirs\n");
    EXPECT_TRUE(std::filesystem::is_symlink(log));
}

/// Lines appended to `log` until it is past the bound at which it is moved aside.
void growPastTheBound(const std::filesystem::path& log) {
    const std::string line(99, 'x');
    std::ofstream out(log, std::ios::app);
    for (std::uintmax_t written = 0; written <= Journal::rotationBound; written += line.size() + 1) out << line << '\n';
}

// The log is the running service's own: a start that ends before it holds
// the lock leaves the file past its bound where it is, and the running
// service moves the file it writes aside once and goes on in a fresh one.
TEST(Service, OnlyTheRunningServiceRotatesItsLogAndItGoesOnInAFreshFile) {
    ServiceHome home;
    ServiceUnderTest first(home);
    ASSERT_TRUE(first.ready());
    const auto log = OrviaPaths::daemonLog(home.dirs());
    const auto older = FileRotation::olderGeneration(log);
    growPastTheBound(log);
    const auto grown = std::filesystem::file_size(log);
    const std::vector<std::pair<std::vector<std::string>, int>> starts{
        {{servicePath()}, DaemonStart::alreadyRunning},
        {{servicePath(), "--version"}, DaemonStart::wrongArguments},
    };
    for (const auto& [arguments, status] : starts) {
        EXPECT_EQ(runChild(arguments, home.environment()).status, status);
        EXPECT_FALSE(std::filesystem::exists(older));
    }
    // Each wrote its one line, and no more.
    const std::string said = std::string(DaemonStart::alreadyRunningLine) + "\n" +
                             std::string(DaemonStart::failurePrefix) + "it takes no arguments\n";
    EXPECT_EQ(std::filesystem::file_size(log), grown + said.size());

    EXPECT_NE(first.request(hookLine("after-others", "promptSubmitted")), "");
    ASSERT_TRUE(eventually([&] { return readFile(log).find(" event claude:after-others ") != std::string::npos; }));
    const auto moved = std::filesystem::file_size(older);
    EXPECT_GT(moved, Journal::rotationBound);
    EXPECT_LT(std::filesystem::file_size(log), 4096u);
    // The moved file is done with: what follows goes to the fresh one.
    EXPECT_NE(first.request(hookLine("later", "promptSubmitted")), "");
    ASSERT_TRUE(eventually([&] { return readFile(log).find(" event claude:later ") != std::string::npos; }));
    EXPECT_EQ(std::filesystem::file_size(older), moved);
}

// A rotation the trust rule refuses is said once in the log and stays on
// the status's "Files:" line until it can be done; the lines go on.
TEST(Service, ARefusedRotationOfItsLogIsSaidOnceAndShownInTheStatus) {
    ServiceHome home;
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    const auto log = OrviaPaths::daemonLog(home.dirs());
    const auto older = FileRotation::olderGeneration(log);
    const auto theirs = home.path() / "theirs.log";
    std::ofstream(theirs) << "theirs\n";
    std::filesystem::create_symlink(theirs, older);
    growPastTheBound(log);
    const std::string why = "will not use " + older.string() + ": it is a symbolic link; remove the link; the log is not rotated";
    for (const char* session : {"one", "two"})
        EXPECT_NE(service.request(hookLine(session, "promptSubmitted")), "");
    ASSERT_TRUE(service.logged("event claude:two promptSubmitted"));
    EXPECT_EQ(std::ranges::count(service.lines(), why), 1) << service.output();
    const auto shown = runTool({"status"}, home.environment());
    EXPECT_NE(shown.out.find("\nFiles: " + why + "\n"), std::string::npos) << shown.out;
    EXPECT_EQ(readFile(theirs), "theirs\n");

    std::filesystem::remove(older);
    EXPECT_NE(service.request(hookLine("three", "promptSubmitted")), "");
    ASSERT_TRUE(eventually([&] { return readFile(log).find(" event claude:three ") != std::string::npos; }));
    EXPECT_GT(std::filesystem::file_size(older), Journal::rotationBound);
    EXPECT_EQ(runTool({"status"}, home.environment()).out.find("Files: "), std::string::npos);
}

// A lock file others can reach is refused before it is locked, since an
// open for reading is all it takes to hold it; the start says what to run,
// and so does the status afterwards.
TEST(Service, ARefusedLockFileIsNamedWithWhatToRunAndNothingIsLockedThroughIt) {
    struct Case {
        const char* name;
        std::filesystem::perms mode; // of the file, or none for a link
        std::string why;
    };
    const std::vector<Case> cases{
        {"a link", std::filesystem::perms::none, "it is a symbolic link; remove the link"},
        {"readable by others", std::filesystem::perms(0644), "other users can read it, and so hold its lock (mode 644)"},
        {"writable by others", std::filesystem::perms(0666), "other users can write to it (mode 666)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHome home;
        const auto lock = OrviaPaths::instanceLock(home.dirs());
        const auto target = home.path() / "elsewhere.lock";
        std::string why = c.why;
        if (c.mode == std::filesystem::perms::none) {
            std::filesystem::create_symlink(target, lock);
        } else {
            std::ofstream(lock).flush();
            std::filesystem::permissions(lock, c.mode);
            why += "; run `chmod 600 " + lock.string() + "`";
        }
        const std::string line = "orviad failed to start: will not use " + lock.string() + ": " + why;
        const auto started = runChild({servicePath()}, home.environment());
        EXPECT_EQ(started.status, DaemonStart::refused);
        EXPECT_EQ(started.out, line + "\n");
        EXPECT_FALSE(std::filesystem::exists(target));
        const auto status = runTool({"status"}, home.environment());
        EXPECT_NE(status.err.find("\norvia: its last start: " + line + "\n"), std::string::npos) << status.err;
    }
}

// A crash on some file systems leaves a journal of zero bytes, a sparse
// gigabyte of them here: the report reads within its bound and answers.
TEST(Service, AReportAnswersOverAGigabyteOfZeroBytesInTheOlderJournal) {
    ServiceHome home;
    const auto older = home.journal().string() + ".1";
    std::ofstream(older).flush();
    std::filesystem::resize_file(older, 1ull << 30);
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    const auto report = runTool({"report"}, home.environment());
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(report.err, "");
}

// A service on its way out keeps its lock a moment after it stopped
// answering (a restart on a busy machine): the next start waits for the lock
// and runs, rather than leaving for one that is already gone.
TEST(Service, AStartWaitsForALockHeldWithoutAnAnswerAndRunsOnceItIsFree) {
    ServiceHome home;
    const auto lockFile = OrviaPaths::instanceLock(home.dirs());
    std::filesystem::create_directories(lockFile.parent_path());
    auto held = InstanceLock::acquire(lockFile);
    ASSERT_TRUE(held);
    std::optional<ServiceUnderTest> service;
    {
        // The old service's socket, closing: every ping is turned away.
        FakeService closing(home.path());
        closing.answerWith(R"({"error":{"_0":"shutting down"}})");
        service.emplace(home);
        // Its first ping is the start's own look; a second one comes only from a start that waits.
        ASSERT_TRUE(eventually([&] { return closing.requests().size() >= 2; }));
    }
    held.reset();
    EXPECT_TRUE(service->ready());
    EXPECT_EQ(service->output().find("already running"), std::string::npos) << service->output();
}

TEST(Service, AnswersPingAndCallsUndecodableLinesBadRequests) {
    ServiceHome home;
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    EXPECT_EQ(service.request(R"({"ping":{}})"), R"({"ok":{}})");
    for (std::string line :
         {R"({"status":{},"ping":{}})", "", "null", R"({"report":{"since":"2026-03-01T10:00:00.5Z"}})"})
        EXPECT_EQ(service.request(line), R"({"error":{"_0":"bad request"}})") << line;
    EXPECT_TRUE(service.logged("orviad 0.5.0 starting"));
    EXPECT_TRUE(service.logged("remote channels: none"));
}

TEST(Service, AnotherUserIsTurnedAwayEvenWhenItCanOpenTheSocket) {
    ORVIA_NEEDS_ROOT("setpriv runs the client as another uid (setresuid) with dac_override");
    ServiceHome home;
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    const std::string client = "import socket,sys\n"
                               "s=socket.socket(socket.AF_UNIX)\n"
                               "s.connect(sys.argv[1])\n"
                               "try:\n"
                               "    s.sendall(b'{\"ping\":{}}\\n')\n"
                               "    line = s.makefile().readline()\n"
                               "except OSError:\n"
                               "    line = ''\n"
                               "sys.stdout.write(line or 'closed')\n";
    auto result = runChild({"/usr/bin/setpriv", "--reuid=65534", "--inh-caps=+dac_override",
                            "--ambient-caps=+dac_override", "/usr/bin/python3", "-c", client, home.socket()},
                           home.environment());
    // Closed at accept, before its line is even read.
    EXPECT_EQ(result.out, "closed") << result.err;
    EXPECT_EQ(service.request(R"({"ping":{}})"), R"({"ok":{}})");
}

TEST(Service, ASocketLeftByAKilledServiceDoesNotBlockARestart) {
    ServiceHome home;
    {
        ServiceUnderTest killed(home);
        ASSERT_TRUE(killed.ready());
        killed.signal(SIGKILL);
        killed.waitExit();
    }
    ASSERT_TRUE(std::filesystem::exists(home.socket()));
    ServiceUnderTest restarted(home);
    EXPECT_TRUE(restarted.ready());
}

TEST(Service, HookEventsFromTheToolReachTheEngineAndShowInStatus) {
    ServiceHome home;
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    auto hook = runTool({"hook", "--agent", "claude"}, home.environment(),
                        R"({"hook_event_name":"UserPromptSubmit","session_id":"s1","cwd":"/w/app","prompt":"go"})");
    EXPECT_EQ(hook.status, 0) << hook.err;
    auto current = status(service);
    ASSERT_EQ(current.runs.size(), 1u);
    EXPECT_EQ(current.runs[0].run.key.description(), "claude:s1");
    EXPECT_EQ(current.runs[0].run.status, RunStatus::working);
    EXPECT_EQ(current.runs[0].run.cwd, "/w/app");
    EXPECT_TRUE(current.plan.preventIdleSleep);
    EXPECT_TRUE(service.logged("event claude:s1 promptSubmitted"));
}

TEST(Service, ASessionIdHoldingALineFeedCannotForgeALogEntry) {
    ServiceHome home;
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    auto hook = runTool({"hook", "--agent", "claude"}, home.environment(),
                        R"({"hook_event_name":"UserPromptSubmit","session_id":"s1\n2026-01-01T00:00:00Z HANG: forged"})");
    EXPECT_EQ(hook.status, 0) << hook.err;
    EXPECT_TRUE(service.logged("event claude:s1\\n2026-01-01T00:00:00Z HANG: forged promptSubmitted"));
    EXPECT_EQ(service.output().find("\n2026-01-01T00:00:00Z"), std::string::npos);
}

/// The service with GNOME's session manager and a power manager on its
/// private session bus.
void launchWithGnome(ServiceOnMockBuses& buses) {
    buses.desktop.startSessionManager();
    buses.desktop.startPowerManager();
    buses.launch();
}

TEST(Service, AWorkingRunHoldsLogindsLocksAndTheDesktopsInhibitorsUntilItEndsAndUntilShutdown) {
    ServiceOnMockBuses buses;
    ASSERT_NO_FATAL_FAILURE(launchWithGnome(buses));
    auto& [logind, session, desktop, home, started] = buses;
    auto& service = *started;
    auto holding = [&] {
        std::string why;
        EXPECT_TRUE(eventually([&] {
            auto current = statusIfAnswered(service);
            if (!current || !current->plan.preventIdleSleep || current->holdingReasons().empty()) return false;
            why = current->holdingReasons()[0];
            return desktop.sessionInhibitors().size() == 1 && desktop.powerInhibitors().size() == 1;
        }, busyPatience));
        return why;
    };

    ASSERT_EQ(service.request(hookLine("a", "promptSubmitted")), R"({"ok":{}})");
    const std::string why = holding();
    EXPECT_EQ(logind.waitForInhibitors(2, busyPatience), (std::vector<MockInhibitor>{{"idle", "Orvia", why, "block"},
                                                                                    {"sleep", "Orvia", why, "block"}}));
    EXPECT_EQ(desktop.sessionInhibitors(), (std::vector<MockDesktopInhibitor>{{"orvia", why, 4, 0}}));
    EXPECT_EQ(desktop.inhibitedActions(), 4u);
    EXPECT_EQ(desktop.powerInhibitors(), (std::vector<MockDesktopInhibitor>{{"orvia", why, 0, 0}}));
    EXPECT_EQ(status(service).awakeHold,
              (AwakeHold{{"logind's idle lock", "logind's sleep lock", "the GNOME session", "the desktop's power manager"}}));

    ASSERT_EQ(service.request(hookLine("a", "sessionEnded")), R"({"ok":{}})");
    EXPECT_TRUE(logind.waitForInhibitors(0, busyPatience).empty());
    EXPECT_TRUE(eventually([&] { return desktop.sessionInhibitors().empty() && desktop.powerInhibitors().empty(); },
                           busyPatience));
    EXPECT_EQ(desktop.inhibitedActions(), 0u);

    // Held again, then given back by the shutdown itself, not only by the
    // connection's end.
    ASSERT_EQ(service.request(hookLine("b", "promptSubmitted")), R"({"ok":{}})");
    holding();
    auto count = [](const std::string& text) {
        std::size_t n = 0;
        for (auto at = text.find("Uninhibit"); at != std::string::npos; at = text.find("Uninhibit", at + 1)) ++n;
        return n;
    };
    const std::string before = session.logText("mock-gnome_session_manager-calls");
    service.signal(SIGTERM);
    EXPECT_EQ(service.waitExit(busyPatience), 0);
    // The mock writes its call log on its own time, after the call returned.
    std::string after;
    EXPECT_TRUE(eventually([&] {
        after = session.logText("mock-gnome_session_manager-calls");
        return count(after) > count(before);
    }, busyPatience));
    EXPECT_EQ(count(after), count(before) + 1) << after;
    EXPECT_TRUE(logind.waitForInhibitors(0, busyPatience).empty());
    EXPECT_TRUE(eventually([&] { return desktop.sessionInhibitors().empty() && desktop.powerInhibitors().empty(); },
                           busyPatience));
}

TEST(Service, WhenTheReasonChangesLogindsLocksAndTheDesktopsInhibitorsSayTheNewOneWithoutALapse) {
    ServiceOnMockBuses buses;
    ASSERT_NO_FATAL_FAILURE(launchWithGnome(buses));
    auto& [logind, session, desktop, home, started] = buses;
    auto& service = *started;
    auto locks = [](const std::string& why) {
        return std::vector<MockInhibitor>{{"idle", "Orvia", why, "block"}, {"sleep", "Orvia", why, "block"}};
    };
    auto desktopSays = [&](const std::string& why) {
        const MockDesktopInhibitor suspendOnly{"orvia", why, 4, 0}, power{"orvia", why, 0, 0};
        const auto sessionList = desktop.sessionInhibitors(), powerList = desktop.powerInhibitors();
        return sessionList.size() == 1 && sessionList[0] == suspendOnly && powerList.size() == 1 && powerList[0] == power;
    };
    const std::string proj = "Claude (proj) working", other = "Claude (other) working";

    ASSERT_EQ(service.request(hookLine("a", "promptSubmitted", std::nullopt, "/w/proj")), R"({"ok":{}})");
    ASSERT_EQ(service.request(hookLine("b", "promptSubmitted", std::nullopt, "/w/other")), R"({"ok":{}})");
    EXPECT_TRUE(eventually([&] { return desktopSays(proj); }, busyPatience));
    EXPECT_EQ(logind.waitForInhibitors(2, busyPatience), locks(proj));

    // logind's list, watched on its own thread from before the switch until
    // it shows the new locks alone.
    std::size_t fewest = SIZE_MAX;
    std::vector<MockInhibitor> listed;
    std::thread watcher([&] {
        eventually(
            [&] {
                listed = logind.inhibitors();
                fewest = std::min(fewest, listed.size());
                return listed == locks(other);
            },
            busyPatience, 0ms);
    });
    ASSERT_EQ(service.request(hookLine("a", "sessionEnded", std::nullopt, "/w/proj")), R"({"ok":{}})");
    EXPECT_TRUE(eventually([&] { return desktopSays(other); }, busyPatience));
    watcher.join();
    EXPECT_EQ(listed, locks(other));
    EXPECT_GE(fewest, 2u) << "a lock was let go before its replacement was taken";
    EXPECT_EQ(desktop.sessionEmptied(), 0u) << "the session manager was left without an inhibitor";
    EXPECT_EQ(desktop.powerEmptied(), 0u) << "the power manager was left without an inhibitor";
    EXPECT_EQ(status(service).holdingReasons(), std::vector<std::string>{other});
}

TEST(Service, WithNoBusAnsweringNothingIsTakenAndTheStatusAndTheLogSaySo) {
    ServiceHome home;
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.request(hookLine("a", "promptSubmitted")), R"({"ok":{}})");
    const std::string sentence = "Orvia can't keep this computer awake: logind gave no idle or sleep lock";
    EXPECT_TRUE(eventually([&] { return status(service).cannotKeepAwake() == sentence; }));
    EXPECT_EQ(status(service).awakeHold, (AwakeHold{{}, "logind gave no idle or sleep lock"}));
    auto shown = runTool({"status"}, home.environment());
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("\n" + sentence + "\n"), std::string::npos) << shown.out;
    EXPECT_TRUE(service.logged("can't keep the computer awake: logind gave no idle or sleep lock"));
}

TEST(Service, WithNothingHeldOrviaStatusNeverCallsTheComputerAwakeOrHeld) {
    ServiceHome home;
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.request(hookLine("a", "promptSubmitted")), R"({"ok":{}})");
    ASSERT_TRUE(eventually([&] {
        auto current = status(service);
        return current.plan.preventIdleSleep && current.awakeHold && current.awakeHold->holders.empty();
    }));
    auto shown = runTool({"status"}, home.environment());
    EXPECT_EQ(shown.status, 0) << shown.err;
    std::vector<std::string> lines;
    std::istringstream text(shown.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());

    // Padded so that every piece of the headline sits between separators.
    const std::string headline = " · " + lines[0] + " · ";
    EXPECT_EQ(headline.find(" · awake · "), std::string::npos) << lines[0];
    EXPECT_EQ(headline.find(" · lid-safe · "), std::string::npos) << lines[0];
    EXPECT_NE(headline.find(" · not held awake · "), std::string::npos) << lines[0];
    for (const auto& line : lines) EXPECT_FALSE(line.starts_with("Holding awake")) << shown.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Wants the computer awake for: Claude (app) working"), lines.end())
        << shown.out;
}

TEST(Service, PauseStopsARealProcessTreeAndResumeContinuesIt) {
    ServiceHome home;
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    ProcessTree tree;
    ASSERT_EQ(service.request(hookLine("a", "promptSubmitted", tree.root())), R"({"ok":{}})");
    ASSERT_EQ(service.request(kPauseA), R"({"ok":{}})");
    EXPECT_TRUE(eventually([&] { return tree.allIn('T'); }));
    auto stored = readFile(home.state());
    for (pid_t pid : tree.members()) EXPECT_NE(stored.find(std::to_string(pid)), std::string::npos) << stored;
    EXPECT_TRUE(service.logged("froze claude:a (3 processes)"));

    ASSERT_EQ(service.request(kResumeA), R"({"ok":{}})");
    EXPECT_TRUE(eventually([&] { return tree.noneStopped(); }));
    EXPECT_EQ(readFile(home.state()), "{}");
    EXPECT_TRUE(service.logged("thawed claude:a"));
}

TEST(Service, EachTerminationSignalContinuesStoppedAgentsRemovesTheSocketAndExitsZero) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ServiceHome home;
        ServiceUnderTest service(home);
        ASSERT_TRUE(service.ready());
        ProcessTree tree;
        service.request(hookLine("a", "promptSubmitted", tree.root()));
        service.request(kPauseA);
        ASSERT_TRUE(eventually([&] { return tree.allIn('T'); }));
        service.signal(signal);
        EXPECT_EQ(service.waitExit(), 0) << strsignal(signal);
        EXPECT_TRUE(tree.noneStopped()) << strsignal(signal);
        EXPECT_FALSE(std::filesystem::exists(home.socket())) << strsignal(signal);
        EXPECT_TRUE(service.logged("shutting down: releasing holds and thawing agents"));
    }
}

TEST(Service, AfterAKillTheNextStartContinuesWhatWasLeftStopped) {
    ServiceHome home;
    ProcessTree tree;
    {
        ServiceUnderTest killed(home);
        ASSERT_TRUE(killed.ready());
        killed.request(hookLine("a", "promptSubmitted", tree.root()));
        killed.request(kPauseA);
        ASSERT_TRUE(eventually([&] { return tree.allIn('T'); }));
        killed.signal(SIGKILL);
        killed.waitExit();
    }
    EXPECT_TRUE(tree.allIn('T'));
    ServiceUnderTest restarted(home);
    ASSERT_TRUE(restarted.ready());
    EXPECT_TRUE(tree.noneStopped());
    EXPECT_TRUE(restarted.logged("thawing 3 process(es) left frozen by a previous run"));
    EXPECT_EQ(readFile(home.state()), "{}");
}

TEST(Service, AKillAtAnyMomentOfAPauseOrResumeLeavesNothingStoppedAfterTheNextStart) {
    // The service is held at each step by its test hook and killed there.
    struct Case {
        const char* step;
        bool resume; // killed while resuming a paused run, else while pausing
    };
    const Case cases[] = {
        {"recorded", false},      // recorded and synced, nothing stopped yet
        {"stopped one", false},   // the shell stopped, its children still running
        {"froze", false},         // all stopped
        {"thawing", true},        // all stopped, nothing continued yet
        {"continued one", true},  // one child continued, the rest still stopped
        {"thawed", true},         // all continued, the record not yet removed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        ServiceHome home;
        ProcessTree tree;
        {
            ServiceUnderTest killed(home, {{"ORVIA_TEST_PAUSE_AT", c.step}});
            ASSERT_TRUE(killed.ready());
            ASSERT_EQ(killed.request(hookLine("a", "promptSubmitted", tree.root())), R"({"ok":{}})");
            if (c.resume) {
                ASSERT_EQ(killed.request(kPauseA), R"({"ok":{}})");
                ASSERT_TRUE(eventually([&] { return tree.allIn('T'); }));
            }
            // The request stays unanswered while the service is held.
            killed.request(c.resume ? kResumeA : kPauseA, 0.2);
            ASSERT_TRUE(eventually([&] { return killed.logged(std::string("paused at ") + c.step); }));
            killed.signal(SIGKILL);
            killed.waitExit();
        }
        ServiceUnderTest restarted(home);
        ASSERT_TRUE(restarted.ready());
        EXPECT_TRUE(eventually([&] { return tree.noneStopped(); }));
        EXPECT_EQ(tree.members().size(), 3u);
        EXPECT_EQ(readFile(home.state()), "{}");
    }
}

TEST(Service, AStartLeavesAloneARecordedPidThatNowNamesAnotherProcess) {
    ServiceHome home;
    OwnedProcess same({"/bin/sleep", "300"}, {}, home.path() / "same.log");
    OwnedProcess other({"/bin/sleep", "300"}, {}, home.path() / "other.log");
    ASSERT_TRUE(eventually([&] { return processState(same.pid()) == 'S' && processState(other.pid()) == 'S'; }));
    auto started = [](pid_t pid) { return std::to_string(ProcessInfoReader::startTime(pid).value_or(0)); };
    ::kill(same.pid(), SIGSTOP);
    ::kill(other.pid(), SIGSTOP);
    ASSERT_TRUE(eventually([&] { return processState(same.pid()) == 'T' && processState(other.pid()) == 'T'; }));
    // The second was recorded with another start time: its pid was reused by
    // a program stopped for reasons of its own.
    std::ofstream(home.state()) << R"({"claude:a":[{"pid":)" << same.pid() << R"(,"start":)" << started(same.pid())
                                << R"(},{"pid":)" << other.pid() << R"(,"start":)" << started(other.pid()) << "1}]}";

    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    EXPECT_TRUE(eventually([&] { return processState(same.pid()) != 'T'; }));
    EXPECT_TRUE(service.logged("thawing 2 process(es) left frozen by a previous run"));
    EXPECT_EQ(processState(other.pid()), 'T');
    EXPECT_EQ(readFile(home.state()), "{}");
    ::kill(other.pid(), SIGCONT);
}

TEST(Service, AnEntryAfterAJournalLineCutByACrashStandsOnItsOwnLineAndIsReported) {
    ServiceHome home;
    auto journal = home.journal();
    std::filesystem::create_directories(journal.parent_path());
    JournalEntry old{.date = std::chrono::system_clock::now() - std::chrono::hours(2),
                     .kind = JournalEntry::Kind::runStarted,
                     .run = RunKey{AgentKind::claude(), "old"},
                     .cwd = "/w/old"};
    const std::string cut = OrviaJSON::encode(toJSON(old), false).substr(0, 40);
    std::ofstream(journal, std::ios::binary) << OrviaJSON::encode(toJSON(old), false) << "\n" << cut;

    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.request(hookLine("new", "promptSubmitted")), R"({"ok":{}})");
    auto lines = channelLines(journal);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], cut);
    // The service's own start comes first.
    EXPECT_TRUE(OrviaJSON::decode<JournalEntry>(lines[2]).isServiceStart()) << lines[2];
    auto added = OrviaJSON::decode<JournalEntry>(lines[3]);
    EXPECT_EQ(added.run, (RunKey{AgentKind::claude(), "new"}));

    EXPECT_EQ(reportedRuns(service), (std::set<std::string>{"claude:old", "claude:new"}));
}

TEST(Service, AJournalPastFiveMebibytesRotatesAndReportsStillReadBothGenerations) {
    ServiceHome home;
    auto journal = home.journal();
    {
        // Earlier entries, then filler past the bound.
        std::ofstream out(journal, std::ios::binary);
        JournalEntry old{.date = std::chrono::system_clock::now() - std::chrono::hours(2),
                         .kind = JournalEntry::Kind::runStarted,
                         .run = RunKey{AgentKind::claude(), "old"},
                         .cwd = "/w/old"};
        out << OrviaJSON::encode(toJSON(old), false) << "\n";
        out << std::string(5'242'880, 'x') << "\n";
    }
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    service.request(hookLine("new", "promptSubmitted"));
    EXPECT_TRUE(std::filesystem::exists(journal.string() + ".1"));
    EXPECT_LT(std::filesystem::file_size(journal), 1000u);

    EXPECT_EQ(reportedRuns(service), (std::set<std::string>{"claude:old", "claude:new"}));
}

// All the journal keeps, in both generations, is reported however long its
// folders or however many its runs: the report's reply passes the request
// line's bound and the tool still reads it.
TEST(Service, TheReportAnswersForAFullJournalOfLongFoldersOrManyRuns) {
    struct Case {
        const char* name;
        int runs;
        std::size_t folderLength;
    };
    for (const auto& c : {Case{"1,200 runs in 4,000-character folders", 1200, 4000}, Case{"30,000 short runs", 30000, 3}}) {
        SCOPED_TRACE(c.name);
        ServiceHome home;
        const auto journal = home.journal();
        std::filesystem::create_directories(journal.parent_path());
        {
            std::ofstream older(journal.string() + ".1", std::ios::binary), current(journal, std::ios::binary);
            const auto when = std::chrono::system_clock::now() - std::chrono::hours(1);
            for (int i = 0; i < c.runs; ++i) {
                const std::string session = "s" + std::to_string(i);
                JournalEntry started{.date = when,
                                     .kind = JournalEntry::Kind::runStarted,
                                     .run = RunKey{AgentKind::claude(), session},
                                     .cwd = "/w/" + session + std::string(c.folderLength, 'f')};
                (i < c.runs / 2 ? older : current) << OrviaJSON::encode(toJSON(started), false) << "\n";
            }
        }
        // Neither generation is past the rotation bound: the start keeps both.
        ASSERT_LT(std::filesystem::file_size(journal), 5'242'880u);
        ServiceUnderTest service(home);
        ASSERT_TRUE(service.ready());

        const auto report = runTool({"report"}, home.environment());
        EXPECT_EQ(report.status, 0) << report.err;
        EXPECT_EQ(report.err, "");
        EXPECT_NE(report.out.find("\n" + std::to_string(c.runs) + " run(s)"), std::string::npos)
            << report.out.substr(0, 300);
        // The heading, the count, then one line a run.
        EXPECT_EQ(std::ranges::count(report.out, '\n'), c.runs + 2);
    }
}

TEST(Service, TheFileChannelReceivesWhatTheSettingsRouteToThePhone) {
    struct Case {
        const char* name;
        bool forceAway;
        std::optional<std::string> notifyWhen;
        bool permissionSent;
    };
    for (const auto& [name, forceAway, notifyWhen, permissionSent] :
         {Case{"at the machine", false, std::nullopt, false}, Case{"forced away", true, std::nullopt, true},
          Case{"forced away, never", true, "never", false}, Case{"at the machine, always", false, "always", true}}) {
        ServiceHome home;
        auto file = home.path() / "phone.txt";
        std::map<std::string, std::string> extra{{"ORVIA_TEST_REMOTE", file.string()}};
        if (forceAway) extra["ORVIA_FORCE_AWAY"] = "1";
        if (notifyWhen) {
            std::ofstream(home.config()) << R"({"remote":{"notifyWhen":")" + *notifyWhen + R"("}})";
            std::filesystem::permissions(home.config(), std::filesystem::perms(0600));
        }
        ServiceUnderTest service(home, extra);
        ASSERT_TRUE(service.ready()) << name;
        EXPECT_TRUE(service.logged("remote channels: file")) << name;
        ASSERT_EQ(service.request(hookLine("a", "permissionRequested")), R"({"ok":{}})");
        auto lines = channelLines(file);
        auto permission =
            std::count(lines.begin(), lines.end(), "[warning] Claude needs you | Waiting for permission. | buttons: ");
        EXPECT_EQ(permission, permissionSent ? 1 : 0) << name;

        // The test notification goes to every channel whatever the settings.
        EXPECT_EQ(service.request(R"({"testNotification":{}})"), R"({"text":{"_0":"Sent to: local, file"}})");
        lines = channelLines(file);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "[info] Test from Orvia | Notifications are working. | buttons: ") << name;
    }
}

/// The thread of `pid` whose name is `name`; -1 when there is none.
pid_t threadNamed(pid_t pid, const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::string comm = readFile(task.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) return std::atoi(task.path().filename().c_str());
    }
    return -1;
}

TEST(Service, AQueueSilentForOverAMinuteEndsTheServiceWithSeventy) {
    // Real time: the watchdog's bound is a minute and the program has no
    // switch to shorten it. Only the service's queue thread is held (a
    // ptrace stop holds one thread, where a stop signal would hold them
    // all); the watchdog's own thread goes on.
    ServiceHome home;
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    pid_t queue = threadNamed(service.pid(), "orvia.daemon");
    ASSERT_GT(queue, 0);
    ASSERT_EQ(::ptrace(PTRACE_SEIZE, queue, nullptr, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, queue, nullptr, nullptr), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(queue, &status, __WALL), queue);

    // A request now waits behind the held queue.
    std::thread client([&] { service.request(R"({"ping":{}})", 90); });
    std::optional<int> exitStatus;
    ASSERT_TRUE(eventually(
        [&] {
            // The held thread is this test's to reap once the process ends.
            ::waitpid(queue, nullptr, __WALL | WNOHANG);
            exitStatus = service.waitExit(0ms);
            return exitStatus.has_value();
        },
        90s));
    client.join();
    EXPECT_EQ(exitStatus, 70);
    auto lines = service.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("HANG: engine queue silent for 6") ||
                lines.back().starts_with("HANG: engine queue silent for 7"))
        << lines.back();
    EXPECT_TRUE(lines.back().ends_with("s; exiting so systemd restarts orviad"));
}

} // namespace
} // namespace orvia::testing
