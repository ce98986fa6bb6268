#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "EndToEnd/PrivateMachine.hpp"
#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaKit/DaemonResponse.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaPlatform/DetachedService.hpp"
#include "OrviaPlatformTests/StandInProgram.hpp"
#include "TestSupport/FifoGuard.hpp"
#include "TestSupport/MockLogind.hpp"
#include "TestSupport/OwnedProcess.hpp"

namespace orvia::testing {
namespace {

using Outcome = Report::RunSummary::Outcome;

/// The reply of the service of `home`, however it was started, within the
/// patience a busy machine needs.
DaemonResponse ask(const ServiceHome& home, const std::string& line) {
    const double timeout = std::chrono::duration<double>(patience).count();
    return OrviaJSON::decode<DaemonResponse>(UnixSocketClient::send(line, home.socket(), timeout));
}

/// The status of `service` once it answers and `holds` is true of it, within
/// the patience a busy machine needs; the last one answered otherwise.
std::optional<DaemonStatus> statusOnce(const ServiceUnderTest& service,
                                       const std::function<bool(const DaemonStatus&)>& holds) {
    std::optional<DaemonStatus> last;
    eventually([&] {
        auto current = statusIfAnswered(service);
        if (!current) return false;
        last = std::move(current);
        return holds(*last);
    });
    return last;
}

/// The service's report of the last three hours.
Report report(const ServiceHome& home) {
    auto since = formatISODate(std::chrono::system_clock::now() - std::chrono::hours(3));
    return std::get<DaemonResponse::Report>(ask(home, R"({"report":{"since":")" + since + "\"}}")).report;
}

DaemonStatus statusOf(const ServiceHome& home) {
    return std::get<DaemonResponse::Status>(ask(home, R"({"status":{}})")).status;
}

/// Each run of the service's report of the last three hours, with how it stands.
std::map<std::string, Outcome> reportedOutcomes(const ServiceHome& home) {
    std::map<std::string, Outcome> outcomes;
    for (const auto& run : report(home).runs) outcomes[run.run.description()] = run.outcome;
    return outcomes;
}

// Runs the stopped service knew end where it stopped, whether it could say
// goodbye or not; one that goes on starts again with its next event.
TEST(ServiceRestart, TheReportEndsTheRunsOfTheStoppedServiceAndLetsOneGoOn) {
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        ServiceHome home;
        {
            ServiceUnderTest before(home);
            ASSERT_TRUE(before.ready());
            for (const char* session : {"cut", "goes-on", "done"})
                ASSERT_EQ(before.request(hookLine(session, "promptSubmitted")), R"({"ok":{}})");
            ASSERT_EQ(before.request(hookLine("done", "turnStopped")), R"({"ok":{}})");
            ASSERT_EQ(reportedOutcomes(home), (std::map<std::string, Outcome>{{"claude:cut", Outcome::running},
                                                                                {"claude:goes-on", Outcome::running},
                                                                                {"claude:done", Outcome::finished}}));
            before.signal(signal);
            ASSERT_TRUE(before.waitExit());
        }

        ServiceUnderTest after(home);
        ASSERT_TRUE(after.ready());
        EXPECT_EQ(reportedOutcomes(home), (std::map<std::string, Outcome>{{"claude:cut", Outcome::ended},
                                                                           {"claude:goes-on", Outcome::ended},
                                                                           {"claude:done", Outcome::finished}}));

        ASSERT_EQ(after.request(hookLine("goes-on", "toolStarted")), R"({"ok":{}})");
        EXPECT_EQ(reportedOutcomes(home), (std::map<std::string, Outcome>{{"claude:cut", Outcome::ended},
                                                                           {"claude:goes-on", Outcome::running},
                                                                           {"claude:done", Outcome::finished}}));
    }
}

/// A stand-in for Claude Code: a shell under the agent's name that runs the
/// real hook for each payload it is handed, as its own child, the way the
/// agent runs its hooks; so the hook finds it as the agent's process.
class StandInAgent {
public:
    /// Claude's own program, or node running the script of Claude's npm
    /// package, which keeps node's name.
    enum class Form { program, nodeScript };

    explicit StandInAgent(const ServiceHome& home, Form form = Form::program)
        : home_(home), fifo_(home.path() / "agent.fifo") {
        const auto program = home.path() / (form == Form::program ? "claude" : "bin/node");
        std::filesystem::create_directories(program.parent_path());
        std::filesystem::copy_file("/bin/sh", program);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        makeFifo(fifo_);
        // Read and write: the FIFO never reaches its end between payloads.
        const std::string script = R"(exec 3<> "$1"; while read -r payload <&3; do "$2" hook --agent claude < "$payload"; )"
                                   R"(: > "$payload.done"; done)";
        std::vector<std::string> arguments{program.string(), "-c", script, "claude"};
        if (form == Form::nodeScript) {
            const auto cli = home.path() / "lib/node_modules/@anthropic-ai/claude-code/cli.js";
            std::filesystem::create_directories(cli.parent_path());
            std::ofstream(cli) << script << "\n";
            arguments = {program.string(), cli.string()};
        }
        arguments.push_back(fifo_.string());
        arguments.push_back(toolPath());
        process_.emplace(arguments, home.environment(), home.path() / "agent.log");
    }

    pid_t pid() const { return process_->pid(); }

    /// Runs the hook with `payload` and waits until it has been answered.
    bool hook(const std::string& payload) {
        const auto file = home_.path() / ("payload-" + std::to_string(++count_) + ".json");
        std::ofstream(file) << payload;
        const std::string line = file.string() + "\n";
        // Refused until the agent has opened its end.
        int fd = -1;
        if (!eventually([&] { return (fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }))
            return false;
        const bool sent = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(fd);
        return sent && eventually([&] { return std::filesystem::exists(file.string() + ".done"); });
    }

    /// The agent's process ends.
    void end() { process_.reset(); }

private:
    const ServiceHome& home_;
    std::filesystem::path fifo_;
    std::optional<OwnedProcess> process_;
    int count_ = 0;
};

const std::string prompt = R"({"hook_event_name":"UserPromptSubmit","session_id":"s1","cwd":"/w/app","prompt":"build it"})";
const std::string preTool =
    R"({"hook_event_name":"PreToolUse","session_id":"s1","cwd":"/w/app","tool_name":"Bash","tool_input":{"command":"make"}})";
const std::string postTool =
    R"({"hook_event_name":"PostToolUse","session_id":"s1","cwd":"/w/app","tool_name":"Bash","tool_input":{"command":"make"}})";
const std::string stop = R"({"hook_event_name":"Stop","session_id":"s1","cwd":"/w/app"})";

/// The service's logind locks, by what they block.
std::vector<std::string> lockedKinds(MockLogind& logind) {
    std::vector<std::string> kinds;
    for (const auto& lock : logind.inhibitors()) kinds.push_back(lock.what);
    std::ranges::sort(kinds);
    return kinds;
}

const std::vector<std::string> holding{"idle", "sleep"};

/// The service on `logind`'s bus.
std::map<std::string, std::string> onBus(MockLogind& logind) {
    return {{"DBUS_SYSTEM_BUS_ADDRESS", logind.bus().address()}};
}

/// A service that holds while the agent starts a tool call, then ends by
/// `signal` and lets go of its locks.
void workThenEnd(const ServiceHome& home, MockLogind& logind, StandInAgent& agent, int signal) {
    ServiceUnderTest before(home, onBus(logind));
    ASSERT_TRUE(before.ready());
    ASSERT_TRUE(agent.hook(prompt));
    ASSERT_TRUE(agent.hook(preTool));
    ASSERT_TRUE(eventually([&] { return lockedKinds(logind) == holding; }));
    before.signal(signal);
    ASSERT_TRUE(before.waitExit());
    ASSERT_TRUE(eventually([&] { return lockedKinds(logind).empty(); }));
}

// An agent in the middle of a long tool call keeps the computer awake across
// a restart of the service, stopped in order or killed as a crash would: the
// new service holds at once for the run it takes up, the agent's next hooks
// go on with that run, and the report shows it once.
TEST(ServiceRestart, ARunWhoseAgentStillWorksIsTakenUpAndHeldAtOnce) {
    MockLogind logind;
    struct Case {
        int signal;
        StandInAgent::Form form;
    };
    using enum StandInAgent::Form;
    for (const auto& [signal, form] : {Case{SIGTERM, program}, Case{SIGKILL, program}, Case{SIGTERM, nodeScript}}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        SCOPED_TRACE(form == program ? "Claude's program" : "node running Claude's package");
        ServiceHome home;
        StandInAgent agent(home, form);
        ASSERT_NO_FATAL_FAILURE(workThenEnd(home, logind, agent, signal));

        ServiceUnderTest after(home, onBus(logind));
        ASSERT_TRUE(after.ready());
        const auto taken = status(after);
        ASSERT_EQ(taken.runs.size(), 1u);
        EXPECT_EQ(taken.runs[0].id(), "claude:s1");
        EXPECT_EQ(taken.runs[0].run.status, RunStatus::working);
        EXPECT_TRUE(taken.runs[0].run.toolInFlight);
        EXPECT_EQ(taken.runs[0].run.pid, agent.pid());
        EXPECT_TRUE(after.logged("took up claude:s1 (working)"));
        // No hook since the start: the take-up alone holds.
        EXPECT_TRUE(eventually([&] { return lockedKinds(logind) == holding; }));

        ASSERT_TRUE(agent.hook(postTool));
        EXPECT_EQ(status(after).runs.at(0).run.toolCount, 1);
        ASSERT_TRUE(agent.hook(stop));
        EXPECT_TRUE(eventually([&] { return lockedKinds(logind).empty(); }));
        const auto runs = report(home).runs;
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].id(), "claude:s1");
        EXPECT_EQ(runs[0].outcome, Outcome::finished);
        EXPECT_EQ(runs[0].turnsFinished, 1);
    }
}

// Turns whose last messages take megabytes: the open runs the service writes
// stay within what its next start reads, which takes up the working run of
// the living agent and holds for it.
TEST(ServiceRestart, AfterLastMessagesOfMegabytesTheNextStartReadsTheOpenRunsBack) {
    MockLogind logind;
    ServiceHome home;
    StandInAgent agent(home);
    const std::string message(2'900'000, 'm');
    {
        ServiceUnderTest before(home, onBus(logind));
        ASSERT_TRUE(before.ready());
        for (const std::string session : {"t1", "t2", "t3"}) {
            const std::string run = R"({"session_id":")" + session + R"(","cwd":"/w/app",)";
            ASSERT_TRUE(agent.hook(run + R"("hook_event_name":"UserPromptSubmit","prompt":"go"})"));
            ASSERT_TRUE(agent.hook(run + R"("hook_event_name":"Stop","last_assistant_message":")" + message + R"("})"));
        }
        ASSERT_TRUE(agent.hook(prompt));
        ASSERT_TRUE(agent.hook(preTool));
        ASSERT_TRUE(eventually([&] { return lockedKinds(logind) == holding; }));
        before.signal(SIGKILL);
        ASSERT_TRUE(before.waitExit());
    }
    ASSERT_TRUE(eventually([&] { return lockedKinds(logind).empty(); }));

    ServiceUnderTest after(home, onBus(logind));
    ASSERT_TRUE(after.ready());
    const auto taken = status(after);
    std::map<std::string, RunStatus> runs;
    for (const auto& view : taken.runs) {
        runs[view.id()] = view.run.status;
        if (view.run.lastMessage) {
            EXPECT_EQ(*view.run.lastMessage, message.substr(0, 280)) << view.id();
        }
    }
    EXPECT_EQ(runs, (std::map<std::string, RunStatus>{{"claude:s1", RunStatus::working},
                                                      {"claude:t1", RunStatus::idle},
                                                      {"claude:t2", RunStatus::idle},
                                                      {"claude:t3", RunStatus::idle}}))
        << readFile(OrviaPaths::logsDir(home.dirs()) / "orviad.log");
    EXPECT_TRUE(taken.fileProblems.empty());
    EXPECT_TRUE(eventually([&] { return lockedKinds(logind) == holding; }));
}

// A run whose agent went while no service watched ends at the start, as
// before: nothing is held for it.
TEST(ServiceRestart, ARunWhoseAgentIsGoneEndsAtTheStart) {
    MockLogind logind;
    ServiceHome home;
    StandInAgent agent(home);
    ASSERT_NO_FATAL_FAILURE(workThenEnd(home, logind, agent, SIGKILL));
    agent.end();

    ServiceUnderTest after(home, onBus(logind));
    ASSERT_TRUE(after.ready());
    const auto now = status(after);
    EXPECT_TRUE(now.runs.empty());
    EXPECT_FALSE(now.plan.preventIdleSleep);
    EXPECT_EQ(reportedOutcomes(home), (std::map<std::string, Outcome>{{"claude:s1", Outcome::ended}}));
    EXPECT_TRUE(eventually([&] { return lockedKinds(logind).empty(); }));
}

/// The services' wall clock, moved instead of waited for: libfaketime reads
/// the offset from a file on every call and leaves the monotonic clock (the
/// service's timers) alone. File times are left as the kernel keeps them.
class MovableClock {
public:
    explicit MovableClock(const ServiceHome& home) : home_(home) { moveTo(0); }

    /// Sets the offset from the real clock; renamed into place, so a service
    /// never reads half a file.
    void moveTo(long long seconds) {
        std::ofstream(home_.path() / "clock.new") << "+" << seconds << "\n";
        std::filesystem::rename(home_.path() / "clock.new", home_.path() / "clock");
    }

    /// What a service needs to run on this clock.
    std::map<std::string, std::string> environment() const {
        const std::filesystem::path library = ORVIA_FAKETIME_LIBRARY;
        EXPECT_TRUE(std::filesystem::exists(library)) << "libfaketime is missing; scripts/setup installs it";
        return {{"LD_PRELOAD", library.string()},
                {"FAKETIME_TIMESTAMP_FILE", (home_.path() / "clock").string()},
                {"FAKETIME_NO_CACHE", "1"},
                {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                {"NO_FAKE_STAT", "1"}};
    }

private:
    const ServiceHome& home_;
};

/// A service on `clock` that sees the agent work from its prompt through a
/// tool call until `seen` seconds on the clock, then is killed.
void seeWorkThenKill(const ServiceHome& home, MovableClock& clock, StandInAgent& agent, long long seen) {
    ServiceUnderTest before(home, clock.environment());
    ASSERT_TRUE(before.ready());
    ASSERT_TRUE(agent.hook(prompt));
    ASSERT_TRUE(agent.hook(preTool));
    clock.moveTo(seen);
    // A tick has counted the time up to there.
    const auto counted = statusOnce(before, [&](const DaemonStatus& status) {
        return status.runs.size() == 1 && status.runs[0].run.workingSeconds >= static_cast<double>(seen);
    });
    ASSERT_TRUE(counted && counted->runs.size() == 1 &&
                counted->runs[0].run.workingSeconds >= static_cast<double>(seen));
    before.signal(SIGKILL);
    ASSERT_TRUE(before.waitExit());
}

// Time while no service ran is not working time: after a short gap the run
// goes on from what the service before saw; after a gap past the stale limit
// of its tool call it is taken up idle, as the first tick would leave it,
// and holds nothing. Both in the status and in the report.
TEST(ServiceRestart, ATakenUpRunCountsOnlyTheTimeAServiceSaw) {
    struct Case {
        const char* name;
        long long gap;
        RunStatus status;
        bool held;
    };
    const std::vector<Case> cases{
        {"a short gap", 600, RunStatus::working, true},
        {"a gap past the stale limit", 3 * 3600, RunStatus::idle, false},
    };
    // Seen for 20 seconds, give or take the real seconds the test takes.
    const double seen = 20, bound = seen + 600;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHome home;
        MovableClock clock(home);
        StandInAgent agent(home);
        ASSERT_NO_FATAL_FAILURE(seeWorkThenKill(home, clock, agent, static_cast<long long>(seen)));
        clock.moveTo(static_cast<long long>(seen) + c.gap);

        ServiceUnderTest after(home, clock.environment());
        ASSERT_TRUE(after.ready());
        // The plan is the first tick's, which may come after the first replies.
        const auto taken = statusOnce(after, [&](const DaemonStatus& status) {
            return status.runs.size() == 1 && status.plan.preventIdleSleep == c.held;
        });
        ASSERT_TRUE(taken);
        ASSERT_EQ(taken->runs.size(), 1u);
        EXPECT_EQ(taken->runs[0].run.status, c.status);
        EXPECT_GE(taken->runs[0].run.workingSeconds, seen);
        EXPECT_LT(taken->runs[0].run.workingSeconds, bound);
        EXPECT_EQ(taken->plan.preventIdleSleep, c.held);
        const auto runs = report(home).runs;
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_GE(runs[0].workingSeconds, seen);
        EXPECT_LT(runs[0].workingSeconds, bound);
    }
}

// The computer sleeps a night, the service with it, while a run works: the
// first tick after the wake-up counts the run's time only up to its stale
// limit after its last event, and the report shows the work done before.
TEST(ServiceAsleep, ANightAsleepWhileARunWorksIsNoWorkInTheStatusOrTheReport) {
    ServiceHome home;
    MovableClock clock(home);
    StandInAgent agent(home);
    ServiceUnderTest service(home, clock.environment());
    ASSERT_TRUE(service.ready());
    // Working, no tool in flight: silent for 1200 s, it counts as idle.
    ASSERT_TRUE(agent.hook(prompt));
    clock.moveTo(8 * 3600);

    const auto woken = statusOnce(service, [](const DaemonStatus& status) {
        return status.runs.size() == 1 && status.runs[0].run.status == RunStatus::idle;
    });
    ASSERT_TRUE(woken);
    ASSERT_EQ(woken->runs.size(), 1u);
    EXPECT_EQ(woken->runs[0].run.status, RunStatus::idle);
    EXPECT_NEAR(woken->runs[0].run.workingSeconds, 1200, 0.01);
    const auto runs = report(home).runs;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0].workingSeconds, 1200, 0.01);
}

// A run whose agent died while no service ran ends at the start with the
// working time the service before saw, in the journal and the log, so the
// report shows what it worked.
TEST(ServiceRestart, ARunWhoseAgentDiedWhileNoServiceRanEndsWithTheTimeAServiceSaw) {
    ServiceHome home;
    MovableClock clock(home);
    StandInAgent agent(home);
    ASSERT_NO_FATAL_FAILURE(seeWorkThenKill(home, clock, agent, 70));
    agent.end();
    clock.moveTo(70 + 600);

    ServiceUnderTest after(home, clock.environment());
    ASSERT_TRUE(after.ready());
    EXPECT_TRUE(status(after).runs.empty());
    EXPECT_TRUE(after.logged("journal runEnded claude:s1 process exited "));
    const auto journal = readFile(home.journal());
    EXPECT_NE(journal.find(R"("kind":"runEnded","reason":"process exited","run":{"agent":"claude","session":"s1"})"),
              std::string::npos)
        << journal;
    const auto runs = report(home).runs;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].outcome, Outcome::ended);
    EXPECT_GE(runs[0].workingSeconds, 70);
    EXPECT_LT(runs[0].workingSeconds, 670);
    EXPECT_NE(Report::duration(runs[0].workingSeconds), "<1m");
}

// The tool's own restart, as the settings' Restart button and an update run
// it: here without a systemd user manager, so the tool ends the service and
// starts the new one itself, on a machine whose system bus is the mocked
// logind.
TEST(ServiceRestart, TheToolsRestartKeepsHoldingForARunWhoseAgentStillWorks) {
    ORVIA_NEEDS_ROOT("a private mount namespace (unshare --mount) for the service the tool starts");
    MockLogind logind;
    TestHome tools;
    StandInProgram systemctl(tools.path(), "systemctl", "echo 'Failed to connect to bus: No medium found' >&2; exit 1");
    PrivateMachine machine({logind.bus().socket(), systemctl.path()});
    ServiceHome home;
    struct Stop {
        OrviaPaths::UserDirs dirs;
        ~Stop() { DetachedService::stop(dirs); }
    } stopAtEnd{home.dirs()};
    // The service inherits the tool's environment: it finds the machine's system bus.
    auto environment = home.environment({{"USER", "alice"}});
    environment.erase("DBUS_SYSTEM_BUS_ADDRESS");
    auto restart = [&] { return machine.run({toolPath(), "daemon", "restart"}, environment); };
    const auto log = OrviaPaths::logsDir(home.dirs()) / "orviad.log";

    auto result = restart();
    ASSERT_EQ(result.status, 0) << result.err << readFile(log);
    StandInAgent agent(home);
    ASSERT_TRUE(agent.hook(prompt));
    ASSERT_TRUE(agent.hook(preTool));
    ASSERT_TRUE(eventually([&] { return lockedKinds(logind) == holding; })) << readFile(log);
    const auto first = DetachedService::servingProcess(home.dirs());

    result = restart();
    ASSERT_EQ(result.status, 0) << result.err << readFile(log);
    ASSERT_NE(DetachedService::servingProcess(home.dirs()), first);
    const auto taken = statusOf(home);
    ASSERT_EQ(taken.runs.size(), 1u) << readFile(log);
    EXPECT_EQ(taken.runs[0].run.status, RunStatus::working);
    EXPECT_TRUE(taken.runs[0].run.toolInFlight);
    // The new service's own locks, not the old one's on their way out.
    EXPECT_TRUE(eventually([&] {
        const auto hold = statusOf(home).awakeHold.value_or(AwakeHold{}).holders;
        return std::ranges::count(hold, "logind's idle lock") == 1 && lockedKinds(logind) == holding;
    })) << readFile(log);

    ASSERT_TRUE(agent.hook(postTool));
    ASSERT_TRUE(agent.hook(stop));
    EXPECT_TRUE(eventually([&] { return lockedKinds(logind).empty(); }));
    const auto ran = report(home).runs;
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].outcome, Outcome::finished);
}

/// How systemd starts the unit's copy: INVOCATION_ID in its environment and
/// SYSTEMD_EXEC_PID its own pid (the shell's, which execs the service).
const std::map<std::string, std::string> unitsEnvironment{{"INVOCATION_ID", "5d3c0e9a4b6f4c0e8a1b2c3d4e5f6a7b"}};
std::vector<std::string> asTheUnit() {
    return {"/bin/sh", "-c", R"(SYSTEMD_EXEC_PID=$$; export SYSTEMD_EXEC_PID; exec "$0")", servicePath()};
}

/// A copy started outside systemd that holds for one working run, which it
/// has saved; the unit's copy is started after it as systemd starts it.
struct TakeOver {
    MockLogind logind;
    ServiceHome home;
    StandInAgent agent{home};
    ServiceUnderTest detached{home, onBus(logind)};

    /// Whether the detached copy answers and holds for the run.
    bool detachedHolds() {
        return detached.ready() && agent.hook(prompt) && agent.hook(preTool) &&
               eventually([&] { return lockedKinds(logind) == holding; });
    }

    std::map<std::string, std::string> unitsEnvironmentOnBus() {
        auto environment = onBus(logind);
        environment.insert(unitsEnvironment.begin(), unitsEnvironment.end());
        return environment;
    }

    /// The unit's copy runs supervised with the run taken up, still working,
    /// and holds for it.
    void expectRunTakenUpBy(const ServiceUnderTest& unit) {
        // The first status it answers: a busy machine may leave one unanswered.
        const auto taken = statusOnce(unit, [](const DaemonStatus&) { return true; });
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->supervised, true);
        ASSERT_EQ(taken->runs.size(), 1u);
        EXPECT_EQ(taken->runs[0].id(), "claude:s1");
        EXPECT_EQ(taken->runs[0].run.status, RunStatus::working);
        EXPECT_TRUE(eventually([&] { return lockedKinds(logind) == holding; }));
    }
};

// When systemd starts the unit while a copy started by hand or detached
// runs, the unit's copy ends that one in order and runs in its place with
// its runs, at once; a second start of the unit's leaves its copy running.
TEST(ServiceRestart, TheUnitsStartTakesOverFromACopyOutsideSystemdWithItsRuns) {
    TakeOver copies;
    ASSERT_TRUE(copies.detachedHolds());
    EXPECT_EQ(status(copies.detached).supervised, false);

    ServiceUnderTest unit(copies.home, copies.unitsEnvironmentOnBus(), asTheUnit());
    EXPECT_EQ(copies.detached.waitExit(), 0);
    ASSERT_TRUE(unit.ready()) << unit.said();
    copies.expectRunTakenUpBy(unit);
    const auto shown = runTool({"status"}, copies.home.environment());
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out.find("outside systemd"), std::string::npos) << shown.out;

    ServiceUnderTest again(copies.home, copies.unitsEnvironmentOnBus(), asTheUnit());
    EXPECT_EQ(again.waitExit(), DaemonStart::alreadyRunning);
    EXPECT_EQ(unit.request(R"({"ping":{}})"), R"({"ok":{}})");
    ASSERT_TRUE(copies.agent.hook(stop));
    EXPECT_TRUE(eventually([&] { return lockedKinds(copies.logind).empty(); }));
}

// A copy outside systemd that does not answer (here stopped, as a hung one
// would be) is taken over all the same: the unit's copy ends it, and runs in
// its place with the runs it saved.
TEST(ServiceRestart, TheUnitsStartTakesOverFromAStoppedCopyOutsideSystemdWithItsRuns) {
    TakeOver copies;
    ASSERT_TRUE(copies.detachedHolds());
    copies.detached.signal(SIGSTOP);

    ServiceUnderTest unit(copies.home, copies.unitsEnvironmentOnBus(), asTheUnit());
    ASSERT_TRUE(unit.ready()) << unit.said();
    EXPECT_EQ(copies.detached.waitExit(), 128 + SIGKILL);
    copies.expectRunTakenUpBy(unit);
    EXPECT_TRUE(unit.logged("took over from process " + std::to_string(copies.detached.pid()) +
                            ", which ran outside systemd"));
}

} // namespace
} // namespace orvia::testing
