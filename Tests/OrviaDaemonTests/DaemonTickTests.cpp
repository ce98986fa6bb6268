/*
 * Exercises the daemon's periodic tick and the hooks around it. Each test builds a daemon over a
 * fixture that records power calls, fakes the screen, lid and idle reading, marks process ids dead
 * and moves a queued clock. The tests then inspect the engine's runs, the approval tickets, the
 * journal, the log, the desktop notifications and the lines sent to the phone channel. The fixture
 * must be set up (`forceAway`, `testRemote`, `dead`) before `build()`, and `startRun` clears the
 * recorded calls, so later expectations see only what the tick itself did.
 */
#include "DaemonFixture.hpp"

#include "OrviaCore/PolicyTexts.hpp"

namespace orvia::testing {
namespace {

using Kind = AgentEvent::Kind;

struct DaemonTickTests : DaemonFixture {
    /// A working run with a process and a folder.
    void startRun(const RunKey& run, int32_t pid, const std::string& cwd, Kind kind = Kind::promptSubmitted) {
        auto started = event(kind, run, now());
        started.pid = pid;
        started.cwd = cwd;
        hook({started});
        calls.clear();
    }

    // Builds a Bash "ls" ticket in /w/app. With `question` set it carries one question with no
    // options, which changes its timeout wording from "Approval" to "Question".
    ApprovalTicket ticket(const std::string& id, const RunKey& run, bool question = false) {
        ApprovalTicket ticket{.id = id, .run = run, .toolName = "Bash", .summary = "ls", .cwd = "/w/app"};
        if (question) ticket.questions = std::vector<AgentQuestion>{AgentQuestion{.question = "Which?", .options = {}}};
        return ticket;
    }

    // One entry per answered ticket, in answer order: the id followed by " noDecision" or "
    // other", as set by the callback `registerTicket` installs.
    std::vector<std::string> answered;
    void registerTicket(const ApprovalTicket& ticket, double timeout) {
        daemon->approvals().registerTicket(ticket, timeout, now(), [this, id = ticket.id](const auto& outcome) {
            answered.push_back(
                id + (std::get<ApprovalCoordinator::Decided>(outcome).decision == ApprovalDecision::noDecision ? " noDecision" : " other"));
        });
    }

    std::vector<JournalEntry> journal() { return Journal(folder.path() / "journal.jsonl").entries(Date{}); }
};

// With no runs, one tick takes a single reading and releases power twice.
TEST_F(DaemonTickTests, WithNothingGoingOnATickStillFeedsTheReadingAndTheTick) {
    build();
    daemon->tick();
    // The watcher exists only once the service has started.
    EXPECT_EQ(calls, (std::vector<std::string>{"sample", "apply released", "apply released"}));
}

TEST_F(DaemonTickTests, TheReadingCarriesWhetherTheHelperLastAnsweredAndReachesTheEngine) {
    build();
    power->reachable = true;
    snapshot.lidClosed = true;
    daemon->tick();
    EXPECT_TRUE(daemon->engine().system().helperAvailable);
    EXPECT_TRUE(daemon->engine().system().lidClosed);
}

// Dropping `lidLockGranted` changes the status at once without a tick: the lid claim and
// "lid-safe" go, while preventing idle sleep stays.
TEST_F(DaemonTickTests, TheStatusClaimsTheLidOnlyWhileTheHelperHoldsItsLock) {
    build();
    power->reachable = true;
    snapshot.powerSource = PowerSource::ac;
    startRun(kRunA, 4242, "/w/app");
    daemon->tick();
    ASSERT_TRUE(daemon->engine().plan().disableLidSleep);
    EXPECT_TRUE(daemon->status().plan.disableLidSleep);
    EXPECT_NE(daemon->status().headline.find("lid-safe"), std::string::npos) << daemon->status().headline;

    power->lidLockGranted = false;
    const auto status = daemon->status();
    EXPECT_FALSE(status.plan.disableLidSleep);
    EXPECT_TRUE(status.plan.preventIdleSleep);
    EXPECT_EQ(status.headline.find("lid-safe"), std::string::npos) << status.headline;
    // The engine still asks for it, so the helper is asked again at every tick.
    daemon->tick();
    EXPECT_TRUE(power->applied.back().disableLidSleep);
}

// Pid 4242 dies. Run A's tickets are cancelled with noDecision before the run is removed, as t3's
// callback still finds it, while run B and its t2 stay. t3 uses its own callback, so `answered`
// holds only t1.
TEST_F(DaemonTickTests, ARunWhoseProcessDiedEndsAfterItsApprovalsAreCancelled) {
    build();
    startRun(kRunA, 4242, "/w/app");
    startRun(kRunB, 4343, "/w/lib");
    registerTicket(ticket("t1", kRunA), 300);
    registerTicket(ticket("t2", kRunB), 300);
    dead = {4242};
    bool runStillThereWhenAnswered = false;
    daemon->approvals().registerTicket(ticket("t3", kRunA), 300, now(), [&](const auto&) {
        runStillThereWhenAnswered = daemon->engine().runs().contains(kRunA);
    });
    snapshot.lidClosed = true; // away: nothing ends because the user is back
    daemon->tick();
    EXPECT_TRUE(runStillThereWhenAnswered);
    EXPECT_EQ(answered, std::vector<std::string>{"t1 noDecision"});
    EXPECT_FALSE(daemon->engine().runs().contains(kRunA));
    EXPECT_TRUE(daemon->engine().runs().contains(kRunB));
}

// The pid is unchanged, but the recorded start time moves from 100 to 900, so the process is
// treated as a later one and the run ends.
TEST_F(DaemonTickTests, ARunWhosePidNowNamesALaterProcessEndsAsExited) {
    process(4242, 100);
    build();
    startRun(kRunA, 4242, "/w/app");
    daemon->tick();
    ASSERT_TRUE(daemon->engine().runs().contains(kRunA));
    process(4242, 900);
    daemon->tick();
    EXPECT_FALSE(daemon->engine().runs().contains(kRunA));
}

// The run was hooked without a pid, so marking 0 and -1 dead must not end it.
TEST_F(DaemonTickTests, ARunWithoutAProcessIsNeverReportedExited) {
    build();
    hook({event(Kind::promptSubmitted, kRunA, now())});
    dead = {0, -1};
    daemon->tick();
    EXPECT_TRUE(daemon->engine().runs().contains(kRunA));
}

// p1's 60 s deadline is reached by the 60 s jump, but q1's 61 s one is not. One more second times
// out q1. The phone gets each notice, but no desktop notification is shown.
TEST_F(DaemonTickTests, AnApprovalPastItsDeadlineWhileAwayFallsBackWithAJournalLineAndAPhoneNotice) {
    testRemote = "/unused";
    build();
    snapshot.screenLocked = true;
    registerTicket(ticket("p1", kRunA), 60);
    registerTicket(ticket("q1", kRunA, true), 61);
    queue->jump(60s);
    daemon->tick();
    EXPECT_EQ(answered, std::vector<std::string>{"p1 noDecision"});
    auto entries = journal();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, JournalEntry::Kind::approval);
    EXPECT_EQ(entries[0].run, kRunA);
    EXPECT_EQ(entries[0].reason, "fallback");
    EXPECT_EQ(entries[0].detail, "Bash");
    EXPECT_EQ(entries[0].cwd, std::nullopt);
    // Exactly one phone channel was made; `made[0]->sent` holds its lines in order.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->sent,
              std::vector<std::string>{
                  "[warning] Approval timed out | Claude in app is now waiting at the computer to use Bash. |"});
    EXPECT_TRUE(notifications.empty());

    queue->jump(1s);
    daemon->tick();
    EXPECT_EQ(made[0]->sent.back(),
              "[warning] Question timed out | Claude in app is now waiting at the computer for your answer. |");
}

// A closed lid, a locked screen and 5.0 s idle each count as away. At 4.9 s idle the user is back,
// so both tickets end at once, each with a journal line and nothing sent to the phone.
TEST_F(DaemonTickTests, TheUserBackAtTheMachineEndsEveryApprovalWithJournalLinesOnly) {
    testRemote = "/unused";
    build();
    registerTicket(ticket("p1", kRunA), 300);
    registerTicket(ticket("p2", kRunB), 300);
    struct Case {
        bool lidClosed, locked;
        double idle;
        bool back;
    };
    for (auto [lidClosed, locked, idle, back] : {Case{true, false, 0, false}, Case{false, true, 0, false},
                                                 Case{false, false, 5.0, false}, Case{false, false, 4.9, true}}) {
        snapshot.lidClosed = lidClosed;
        snapshot.screenLocked = locked;
        snapshot.userIdleSeconds = idle;
        daemon->tick();
        EXPECT_EQ(daemon->approvals().tickets().empty(), back) << lidClosed << locked << idle;
    }
    EXPECT_EQ(answered.size(), 2u);
    EXPECT_EQ(journal().size(), 2u);
    EXPECT_TRUE(made[0]->sent.empty());
}

// `forceAway` overrides the reading, which shows the user as present, so only the 300 s deadline
// ends the ticket.
TEST_F(DaemonTickTests, WhenForcedAwayOnlyDeadlinesEndApprovals) {
    forceAway = true;
    build();
    registerTicket(ticket("p1", kRunA), 300);
    daemon->tick();
    EXPECT_EQ(daemon->approvals().tickets().size(), 1u);
    queue->jump(300s);
    daemon->tick();
    EXPECT_TRUE(daemon->approvals().tickets().empty());
}

TEST_F(DaemonTickTests, OnlyTheFoldersOfWorkingRunsAreWatched) {
    build();
    // Starting the service and running the queue creates the watcher that `syncs` records.
    daemon->start();
    queue->runPending();
    startRun(kRunA, 4242, "/w/app");
    // A run that has only started a session does not count as working. The grok run has no folder,
    // so /w/app alone is synced.
    startRun(kRunB, 4343, "/w/lib", Kind::sessionStarted);
    hook({event(Kind::promptSubmitted, RunKey{AgentKind::grok(), "s3"}, now())});
    daemon->tick();
    ASSERT_FALSE(fileWatch->syncs.empty());
    EXPECT_EQ(fileWatch->syncs.back(), std::set<std::string>{"/w/app"});
}

// `fed` counts power applications and stands in for counted activity. Changes in /a/b count at 0 s
// and 15 s but not at 10 s. /a never counts, because no run's folder is exactly /a.
TEST_F(DaemonTickTests, FileActivityCountsOncePerFifteenSecondsPerRootAndOnlyForThatExactFolder) {
    build();
    startRun(kRunA, 4242, "/a/b");
    auto fed = [&] { return power->applied.size(); };
    auto before = fed();
    daemon->fileChanged("/a");
    EXPECT_EQ(fed(), before) << "no run works in /a itself";
    daemon->fileChanged("/a/b");
    EXPECT_EQ(fed(), before + 1);
    queue->jump(10s);
    daemon->fileChanged("/a/b");
    EXPECT_EQ(fed(), before + 1);
    queue->jump(5s);
    daemon->fileChanged("/a/b");
    EXPECT_EQ(fed(), before + 2);
    // The root noted at 0 s counts again from 15 s, even with no run there.
    queue->jump(5s);
    daemon->fileChanged("/a");
    EXPECT_EQ(fed(), before + 2);
}

// Each of the three holds is ticked three times, yet the log holds one line per change. A hold
// with a reason makes `cannotKeepAwake` prefix that reason. A hold with no reason logs the held
// locks joined by commas.
TEST_F(DaemonTickTests, WhatHoldsTheComputerAwakeIsInTheStatusAndAFailureIsLoggedOncePerChange) {
    build();
    startRun(kRunA, 100, "/w/app");
    EXPECT_EQ(daemon->status().awakeHold, std::nullopt);
    EXPECT_EQ(daemon->status().cannotKeepAwake(), std::nullopt);

    power->hold = AwakeHold{{}, "logind gave no idle or sleep lock"};
    for (int i = 0; i < 3; ++i) daemon->tick();
    power->hold = AwakeHold{{"logind's idle lock"}, "the GNOME session refused to hold off suspend"};
    for (int i = 0; i < 3; ++i) daemon->tick();
    EXPECT_EQ(daemon->status().awakeHold, power->hold);
    EXPECT_EQ(daemon->status().cannotKeepAwake(),
              "Orvia can't keep this computer awake: the GNOME session refused to hold off suspend");
    power->hold = AwakeHold{{"logind's idle lock", "the GNOME session"}};
    for (int i = 0; i < 3; ++i) daemon->tick();

    std::vector<std::string> said;
    for (const auto& line : log.lines())
        if (line.find("keep the computer awake") != std::string::npos || line.find("holding the computer") != std::string::npos)
            said.push_back(line);
    EXPECT_EQ(said, (std::vector<std::string>{
                        "can't keep the computer awake: logind gave no idle or sleep lock",
                        "can't keep the computer awake: the GNOME session refused to hold off suspend",
                        "holding the computer awake again: logind's idle lock, the GNOME session",
                    }));
}

} // namespace
} // namespace orvia::testing

namespace orvia::testing {
namespace {

// An agent process with many sessions exits: the phone and the desktop get
// one alert counting the runs that stopped mid-run; a single run keeps its own.
TEST_F(DaemonTickTests, RunsThatStopTogetherMakeOneAlert) {
    // The titles and bodies the phone and desktop alerts should carry for one stopped run and for
    // five. The body lists the first three folder names (p1, p2, p3, not the run ids r1.. that
    // `startRun` gives) and then "and 2 more".
    struct Case {
        int runs;
        std::string title;
        std::string body;
    };
    const std::vector<Case> cases{
        {1, "Claude stopped mid-run", "Reason: process exited."},
        {5, "5 Claude runs stopped mid-run", "p1, p2, p3 and 2 more.\nReason: process exited."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runs);
        testRemote = "/unused";
        // Away with a phone, so the stop alert goes to the phone as well as the desktop.
        forceAway = true;
        // Cleared before `build()` so the previous case's dead pid cannot affect the new daemon's
        // start.
        dead.clear();
        build();
        for (int i = 1; i <= c.runs; ++i)
            startRun(RunKey{AgentKind::claude(), "r" + std::to_string(i)}, 4242, "/w/p" + std::to_string(i));
        // Idle runs end silently; another agent's process goes on.
        startRun(RunKey{AgentKind::claude(), "idle"}, 4242, "/w/idle", Kind::sessionStarted);
        // Hooks run B on its own pid 4343 so it outlives the mass exit and is the single run left
        // at the end of the case.
        startRun(kRunB, 4343, "/w/lib");
        // Only notifications raised by the tick are counted.
        notifications.clear();
        dead = {4242};
        daemon->tick();
        ASSERT_EQ(made.size(), 1u);
        std::vector<std::string> stopped;
        for (const auto& line : made.back()->sent)
            if (line.find("stopped mid-run") != std::string::npos) stopped.push_back(line);
        EXPECT_EQ(stopped, std::vector<std::string>{"[warning] " + c.title + " | " + c.body + " |"});
        ASSERT_EQ(notifications.size(), 1u);
        EXPECT_EQ(notifications[0].title, c.title);
        EXPECT_EQ(daemon->engine().runs().size(), 1u);
        // Emptied so the next case's `made.size() == 1` sees only its own channel.
        made.clear();
    }
}

// New runs past the bound end the least recent idle ones: each is journaled,
// and the log says so once for the stretch, not once per run.
TEST_F(DaemonTickTests, TheRunBoundIsLoggedOnceAndEachRunItEndsJournaled) {
    // No open-run file is written: a thousand writes would only slow the test.
    std::filesystem::create_directories(folder.path() / "runs.json");
    build();
    // Three runs past the bound. All runs are only session-started and so idle, so the three
    // oldest end with `tooManyRunsReason` in the journal, while the log carries the bound line
    // once and no per-run journal line. The log text assumes `maxRuns` is 1000.
    const std::size_t past = 3;
    for (std::size_t i = 0; i < PolicyEngine::maxRuns + past; ++i)
        hook({event(Kind::sessionStarted, RunKey{AgentKind::claude(), "r" + std::to_string(i)}, now())});
    EXPECT_EQ(daemon->engine().runs().size(), PolicyEngine::maxRuns);
    std::size_t said = 0, perRun = 0;
    for (const auto& line : log.lines()) {
        if (line.starts_with("keeping at most 1000 open runs: ")) ++said;
        if (line.starts_with("journal runEnded ")) ++perRun;
    }
    EXPECT_EQ(said, 1u);
    EXPECT_EQ(perRun, 0u);
    std::size_t ended = 0;
    for (const auto& entry : journal())
        if (entry.kind == JournalEntry::Kind::runEnded && entry.reason == PolicyTexts::tooManyRunsReason) ++ended;
    EXPECT_EQ(ended, past);
}

// With the bound full of working runs, a new run is not opened: the log says
// so once, the status counts each such run once, and its hook gets the
// ordinary answer at once, a ticket staying at the computer. Once the runs
// of an agent that has exited can end, the next new run ends them first,
// as the tick would, and opens.
TEST_F(DaemonTickTests, NewRunsPastABoundOfWorkingRunsAreCountedUntilExitedRunsMakeRoom) {
    std::filesystem::create_directories(folder.path() / "runs.json");
    // Away, with a phone: a ticket of an open run would go there.
    forceAway = true;
    // A value that `testRemote` treats as usable for the phone, unlike "/unused" elsewhere.
    testRemote = "";
    build();
    // Fills the bound with working runs that all share pid 4242, so one death later ends them all
    // together.
    for (std::size_t i = 0; i < PolicyEngine::maxRuns; ++i) {
        auto started = event(Kind::promptSubmitted, RunKey{AgentKind::claude(), "r" + std::to_string(i)}, now());
        started.pid = 4242;
        started.cwd = "/w/flood";
        hook({started});
    }
    ASSERT_EQ(daemon->engine().runs().size(), PolicyEngine::maxRuns);

    const RunKey late{AgentKind::codex(), "late"};
    std::vector<DaemonResponse> responses;
    // Each round sends a permission request from the same `late` run with a ticket, then a prompt
    // from a new run without one. That gives six responses alternating noDecision and Ok.
    // `runsNotOpened` is 4: `late` counted once for its three tries, plus other0 to other2.
    for (int i = 0; i < 3; ++i) {
        auto asking = event(Kind::permissionRequested, late, now());
        asking.pid = 5000;
        auto asked = ticket("t" + std::to_string(i), late);
        asked.form = ApprovalTicket::currentForm;
        hook({asking}, asked, &responses);
        hook({event(Kind::promptSubmitted, RunKey{AgentKind::claude(), "other" + std::to_string(i)}, now())}, {},
             &responses);
    }
    queue->runPending();
    EXPECT_FALSE(daemon->engine().runs().contains(late));
    EXPECT_EQ(responses.size(), 6u);
    for (std::size_t i = 0; i < responses.size(); ++i) {
        EXPECT_EQ(responses[i], i % 2 == 0 ? DaemonResponse(DaemonResponse::Approval{ApprovalDecision::noDecision})
                                           : DaemonResponse(DaemonResponse::Ok{}))
            << i;
    }
    EXPECT_TRUE(daemon->approvals().tickets().empty());
    EXPECT_EQ(daemon->status().runsNotOpened, 4u);
    EXPECT_EQ(std::ranges::count_if(log.lines(), [](const std::string& line) {
                  return line.starts_with("opening no new runs: the 1000 open runs all work");
              }),
              1);

    // Pid 4242 is dead and 2 s have passed. `late`'s next request ends all 1000 runs as exited,
    // opens `late` as the only run and resets the count to 0.
    dead = {4242};
    queue->jump(std::chrono::seconds(2));
    auto asking = event(Kind::permissionRequested, late, now());
    asking.pid = 5000;
    hook({asking});
    EXPECT_EQ(daemon->engine().runs().size(), 1u);
    EXPECT_TRUE(daemon->engine().runs().contains(late));
    EXPECT_EQ(daemon->status().runsNotOpened, 0u);
    std::size_t exited = 0;
    for (const auto& entry : journal())
        if (entry.kind == JournalEntry::Kind::runEnded && entry.reason == PolicyTexts::processExitedReason) ++exited;
    EXPECT_EQ(exited, PolicyEngine::maxRuns);
}

} // namespace
} // namespace orvia::testing
