#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "DaemonFixture.hpp"
#include "OrviaDaemon/Journal.hpp"
#include "OrviaDaemon/OpenRunStore.hpp"
#include "OrviaKit/DaemonClient.hpp"
#include "OrviaKit/SocketError.hpp"
#include "TestSupport/Eventually.hpp"
#include "TestSupport/FileText.hpp"

namespace orvia::testing {
namespace {

using Kind = AgentEvent::Kind;

struct DaemonLifecycleTests : DaemonFixture {
    std::string socket() const { return (folder.path() / "orviad.sock").string(); }
};

TEST_F(DaemonLifecycleTests, StartThawsRestoresListensAndTicksAtOnce) {
    std::ofstream(folder.path() / "state.json") << R"({"claude:old":[4242]})";
    daemon = Daemon::make(services());
    daemon->start();
    EXPECT_EQ(log.lines().front(), "orviad 0.5.0 starting");
    EXPECT_EQ(log.lines()[1], "thawing 1 process(es) left frozen by a previous run");
    EXPECT_EQ(signals, (std::vector<std::pair<int32_t, int>>{{4242, SIGCONT}}));
    EXPECT_EQ(calls.front(), "restoreDefaults");
    EXPECT_TRUE(log.contains("remote channels: none"));
    struct stat info {};
    ASSERT_EQ(::stat(socket().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600);

    // The first tick runs at once, the next after five seconds.
    calls.clear();
    queue->runPending();
    queue->advance(0s);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "sample"), 1);
    queue->advance(5s);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "sample"), 2);
}

TEST_F(DaemonLifecycleTests, RequestsThroughTheSocketAreServedOnTheQueue) {
    daemon = Daemon::make(services());
    daemon->start();
    std::thread client([&] { EXPECT_TRUE(DaemonClient(socket()).isRunning()); });
    // The request reaches the queue from the socket's reader thread.
    EXPECT_TRUE(testing::eventually([&] { return queue->pendingJobs() > 0; }));
    queue->runPending();
    client.join();
}

// Clients whose runtime folder differs from the service's find it through the
// state folder's link, there for as long as the service listens.
TEST_F(DaemonLifecycleTests, TheStateFoldersLinkLeadsToTheSocketWhileItListens) {
    const auto link = folder.path() / "state-link.sock";
    std::ofstream(link) << "a dead service's socket";
    auto services = this->services();
    services.locations.socketLink = link.string();
    daemon = Daemon::make(services);
    daemon->start();
    EXPECT_EQ(std::filesystem::read_symlink(link), socket());
    std::thread client([&] { EXPECT_TRUE(DaemonClient(link.string()).isRunning()); });
    EXPECT_TRUE(testing::eventually([&] { return queue->pendingJobs() > 0; }));
    queue->runPending();
    client.join();

    daemon->requestShutdown(0);
    queue->runPending();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(DaemonLifecycleTests, AStartThatCannotListenThrowsAfterThawingAndRestoring) {
    std::ofstream(folder.path() / "state.json") << R"({"claude:old":[4242]})";
    auto services = this->services();
    services.locations.socket = (folder.path() / std::string(120, 's')).string();
    daemon = Daemon::make(services);
    EXPECT_THROW(daemon->start(), SocketError);
    EXPECT_EQ(signals.size(), 1u);
    EXPECT_EQ(calls, std::vector<std::string>{"restoreDefaults"});
}

TEST_F(DaemonLifecycleTests, ShutdownGivesEverythingBackThenExits) {
    testRemote = "/unused";
    build();
    daemon->start();
    queue->runPending();
    auto started = event(Kind::promptSubmitted, kRunA, now());
    started.pid = 4242;
    hook({started});
    daemon->execute(Decision{.plan = PowerPlan::released(), .effects = {Effect::Freeze{kRunB, 4343}}});
    queue->runPending();
    // A paused run with a process, frozen like the other run's process.
    daemon->handle(R"({"command":{"_0":{"pause":{"_0":{"agent":"claude","session":"s1"}}}}})", [](const auto&) {});
    ASSERT_EQ(daemon->engine().runs().at(kRunA).status, RunStatus::paused);
    std::vector<std::string> answers;
    daemon->approvals().registerTicket(ApprovalTicket{.id = "t1", .run = kRunA, .toolName = "Bash", .summary = ""}, 300,
                                       now(), [&](const auto&) { answers.push_back("t1"); });
    signals.clear();
    calls.clear();
    log.clear();

    daemon->requestShutdown(0);
    queue->runPending();
    EXPECT_EQ(answers, std::vector<std::string>{"t1"});
    EXPECT_EQ(log.lines().front(), "shutting down: releasing holds and thawing agents");
    // The store's processes first, then each paused run's tree.
    EXPECT_EQ(signals, (std::vector<std::pair<int32_t, int>>{{4242, SIGCONT}, {4343, SIGCONT}, {4242, SIGCONT}}));
    EXPECT_TRUE(daemon->frozen().frozen().empty());
    EXPECT_EQ(calls, (std::vector<std::string>{"restoreDefaults", "file stop"}));
    EXPECT_FALSE(std::filesystem::exists(socket()));
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(DaemonLifecycleTests, ShutdownNeverWaitsForThePhoneBeforeThawing) {
    // An approval's answer may release the machine (its hold ends); during
    // shutdown that must not cost the delivery wait while agents stay stopped.
    testRemote = "/unused";
    build();
    daemon->execute(
        Decision{.plan = PowerPlan{.preventIdleSleep = true, .reasons = {"phone approval"}}, .effects = {}});
    daemon->approvals().registerTicket(
        ApprovalTicket{.id = "t1", .run = kRunA, .toolName = "Bash", .summary = ""}, 300, now(),
        [&](const auto&) { daemon->execute(Decision{.plan = PowerPlan::released(), .effects = {}}); });
    daemon->shutdown(0);
    EXPECT_TRUE(flushes.empty());
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(DaemonLifecycleTests, AQueueSilentForOverAMinuteEndsTheServiceWithSeventy) {
    auto watchdogQueue = std::make_shared<ManualQueue>();
    auto services = this->services();
    services.watchdogQueue = watchdogQueue;
    daemon = Daemon::make(services);
    daemon->start();
    // The service queue never runs again: no tick, no beat.
    watchdogQueue->advance(60s);
    EXPECT_TRUE(exits.empty());
    watchdogQueue->advance(10s);
    EXPECT_EQ(exits, std::vector<int>{70});
    EXPECT_TRUE(log.contains("HANG: engine queue silent for 70s; exiting so systemd restarts orviad"));
}

TEST_F(DaemonLifecycleTests, EveryJobBeatsTheHeartbeatAndJobsForAGoneServiceDoNothing) {
    daemon = Daemon::make(services());
    daemon->start();
    queue->runPending();
    queue->jump(30s);
    daemon->requestShutdown(3);
    queue->jump(1s);
    auto posted = queue->now();
    queue->runPending();
    EXPECT_EQ(daemon->heartbeat().value(), posted);
    EXPECT_EQ(exits, std::vector<int>{3});

    daemon->requestShutdown(4);
    daemon.reset();
    queue->runPending();
    EXPECT_EQ(exits, std::vector<int>{3});
}

} // namespace
} // namespace orvia::testing

namespace orvia::testing {
namespace {

// A new service takes up, before anything is answered, each run whose agent
// still works, and holds for it at its first tick; a paused one has its
// processes continued and comes back working; a run whose agent is gone ends
// at the start, in the journal and the log. Each counts the working time the
// service before saw, not the time no service ran. The report shows each run
// once.
TEST_F(DaemonLifecycleTests, AStartTakesUpTheRunsWhoseAgentsStillWork) {
    auto ev = [&](Kind kind, const RunKey& run, int32_t pid) {
        auto e = event(kind, run, now());
        e.pid = pid;
        e.cwd = "/w/" + run.session;
        return e;
    };
    const RunKey kPaused{AgentKind::claude(), "s3"};
    const Date since = now();
    process(4242, 100);
    process(4343, 200);
    process(4444, 300);
    build();
    hook({ev(Kind::promptSubmitted, kRunA, 4242), ev(Kind::toolStarted, kRunA, 4242)});
    hook({ev(Kind::promptSubmitted, kRunB, 4343)});
    hook({ev(Kind::promptSubmitted, kPaused, 4444)});
    daemon->handle(R"({"command":{"_0":{"pause":{"_0":{"agent":"claude","session":"s3"}}}}})", [](const auto&) {});
    queue->runPending();
    ASSERT_EQ(daemon->engine().runs().at(kPaused).status, RunStatus::paused);
    // Seen working for 20 seconds, then gone without a word.
    queue->jump(20s);
    daemon->tick();
    daemon.reset();
    dead.insert(4343);
    queue->jump(40s);

    daemon = Daemon::make(services());
    signals.clear();
    log.clear();
    calls.clear();
    daemon->start();
    // Before the socket's first request could reach the queue.
    EXPECT_TRUE(log.contains("took up claude:s1 (working)"));
    EXPECT_TRUE(log.contains("took up claude:s3 (working)"));
    EXPECT_EQ(daemon->engine().runs().size(), 2u);
    EXPECT_TRUE(daemon->engine().runs().at(kRunA).toolInFlight);
    EXPECT_NE(std::ranges::find(signals, std::pair<int32_t, int>{4444, SIGCONT}), signals.end());
    const auto journal = readFileText(folder.path() / "journal.jsonl");
    EXPECT_NE(journal.find(R"({"date":"2026-03-01T10:01:00Z","kind":"power","reason":"service started"})"
                           "\n"
                           R"({"cwd":"/w/s1","date":"2026-03-01T10:01:00Z","kind":"power","reason":"taken up at start","run":{"agent":"claude","session":"s1"},"workingSeconds":20.0})"
                           "\n"
                           R"({"cwd":"/w/s3","date":"2026-03-01T10:01:00Z","kind":"power","reason":"taken up at start","run":{"agent":"claude","session":"s3"},"workingSeconds":0.0})"
                           "\n"
                           R"({"cwd":"/w/s2","date":"2026-03-01T10:01:00Z","kind":"runEnded","reason":"process exited","run":{"agent":"codex","session":"s2"},"workingSeconds":20.0})"
                           "\n"),
              std::string::npos)
        << journal;
    EXPECT_TRUE(log.contains("journal runEnded codex:s2 process exited "));

    queue->runPending();
    queue->advance(0s);
    ASSERT_FALSE(power->applied.empty());
    EXPECT_TRUE(power->applied.back().preventIdleSleep);
    const auto status = daemon->status();
    ASSERT_EQ(status.runs.size(), 2u);
    EXPECT_EQ(status.runs[0].run.status, RunStatus::working);
    EXPECT_DOUBLE_EQ(status.runs[0].run.workingSeconds, 20);

    // The next hook goes on with the same run.
    hook({ev(Kind::toolFinished, kRunA, 4242)});
    queue->runPending();
    EXPECT_EQ(readFileText(folder.path() / "journal.jsonl"), journal);
    std::optional<Report> report;
    daemon->buildReport(since, [&](Report built) { report = std::move(built); });
    queue->runPending();
    ASSERT_TRUE(report);
    std::map<std::string, Report::RunSummary::Outcome> outcomes;
    for (const auto& run : report->runs) {
        outcomes[run.id()] = run.outcome;
        EXPECT_DOUBLE_EQ(run.workingSeconds, run.id() == "claude:s3" ? 0 : 20) << run.id();
    }
    EXPECT_EQ(outcomes, (std::map<std::string, Report::RunSummary::Outcome>{
                            {"claude:s1", Report::RunSummary::Outcome::running},
                            {"codex:s2", Report::RunSummary::Outcome::ended},
                            {"claude:s3", Report::RunSummary::Outcome::running}}));
}

// A start that ends a thousand runs gone meanwhile, with long folder names,
// adds no more to the journal than fits below its rotation size: the next
// entry starts no new generation, and the older history stays. The log says
// how many entries were left out.
TEST_F(DaemonLifecycleTests, EndingGoneRunsAtAStartNeverPushesTheOlderHistoryOutOfTheJournal) {
    const auto current = folder.path() / "journal.jsonl";
    const auto older = folder.path() / "journal.jsonl.1";
    const std::string history = R"({"date":"2026-02-28T10:00:00Z","kind":"power","reason":"history"})" "\n";
    writeFileText(older, history);
    std::string filler;
    while (filler.size() < 4'000'000) filler += history;
    writeFileText(current, filler);

    std::vector<OpenRun> gone;
    for (int i = 0; i < 1000; ++i) {
        orvia::Run run(RunKey{AgentKind::claude(), "gone-" + std::to_string(i)}, now());
        run.cwd = "/w/" + std::string(4000, 'x') + "/" + std::to_string(i);
        run.pid = 100'000 + i;
        run.status = RunStatus::working;
        // No such process now: its pid names none.
        gone.push_back(OpenRun{run, 12345, "/usr/bin/claude"});
    }
    writeFileText(folder.path() / "runs.json", OpenRunStore::encode(gone));

    daemon = Daemon::make(services());
    daemon->start();
    EXPECT_LE(std::filesystem::file_size(current), Journal::rotationBound);
    const auto lines = log.lines();
    EXPECT_EQ(std::ranges::count_if(lines,
                                    [](const std::string& line) {
                                        return line.starts_with("left ") &&
                                               line.ends_with(" entries of runs taken up or ended at this start out of "
                                                              "the journal: they would have taken it past its rotation "
                                                              "size and moved its older history out");
                                    }),
              1);
    const auto ended = readFileText(current);
    EXPECT_NE(ended.find(R"("kind":"runEnded","reason":"process exited","run":{"agent":"claude","session":"gone-)"),
              std::string::npos);

    hook({event(Kind::promptSubmitted, kRunA, now())});
    queue->runPending();
    EXPECT_TRUE(readFileText(older) == history) << "the older generation was replaced";
    EXPECT_TRUE(readFileText(current).ends_with(R"("kind":"runStarted","run":{"agent":"claude","session":"s1"}})" "\n"));
    daemon->requestShutdown(0);
    queue->runPending();
}

} // namespace
} // namespace orvia::testing
