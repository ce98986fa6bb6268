#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DaemonFixture.hpp"
#include "OrviaCore/StatusLine.hpp"
#include "OrviaDaemon/FrozenStore.hpp"
#include "OrviaDaemon/OpenRunStore.hpp"
#include "OrviaKit/ConfigStore.hpp"
#include "OrviaKit/DaemonRequest.hpp"
#include "OrviaKit/UnixSocketIO.hpp"
#include "TestSupport/FileText.hpp"

namespace orvia::testing {
namespace {

using Kind = AgentEvent::Kind;

struct DaemonRequestTests : DaemonFixture {
    std::string encode(const DaemonRequest& request) { return OrviaJSON::encode(toJSON(request), false); }
    DaemonResponse decode(const std::string& line) { return OrviaJSON::decode<DaemonResponse>(line); }
};

TEST_F(DaemonRequestTests, PingAndUndecodableLines) {
    build();
    EXPECT_EQ(request(R"({"ping":{}})"), R"({"ok":{}})");
    for (std::string line : {R"({"status":{},"ping":{}})", "", "null", "[]", "{}", R"({"ping":[]})",
                             R"({"report":{"since":"2026-03-01T10:00:00.5Z"}})", R"({"report":{"since":"yesterday"}})",
                             R"({"command":{"_0":{"pause":{"_0":{"agent":"claude"}}}}})", "{\"ping\":{}"})
        EXPECT_EQ(request(line), R"({"error":{"_0":"bad request"}})") << line;
}

TEST_F(DaemonRequestTests, ACommandIsFedAndAnsweredOkEvenWhenItChangesNothing) {
    build();
    EXPECT_EQ(request(encode(DaemonRequest::Command{UserCommand::PauseRun{kRunA}})), R"({"ok":{}})");
    auto until = addingSeconds(now(), 600);
    EXPECT_EQ(request(encode(DaemonRequest::Command{UserCommand::StayAwake{until}})), R"({"ok":{}})");
    EXPECT_EQ(daemon->engine().stayAwakeUntil(), until);
    EXPECT_TRUE(power->applied.back().preventIdleSleep);
}

TEST_F(DaemonRequestTests, StatusReadsTheEngineTheChannelsAndTheRegister) {
    testRemote = "/unused";
    build();
    auto started = event(Kind::promptSubmitted, kRunA, now());
    started.cwd = "/w/app";
    hook({started});
    queue->jump(1s);
    hook({event(Kind::sessionStarted, RunKey{AgentKind("aider"), "x"}, now())});
    daemon->approvals().registerTicket(ApprovalTicket{.id = "abc10", .run = kRunA, .toolName = "Bash", .summary = ""},
                                       300, now(), nullptr);
    daemon->approvals().registerTicket(ApprovalTicket{.id = "abc9", .run = kRunA, .toolName = "Bash", .summary = ""},
                                       300, now(), nullptr);

    auto response = decode(request(R"({"status":{}})"));
    auto status = std::get<DaemonResponse::Status>(response).status;
    EXPECT_EQ(status.version, "0.5.0");
    EXPECT_TRUE(status.enabled);
    EXPECT_EQ(status.headline, StatusLine::render(daemon->engine().sortedRuns(), daemon->engine().system(),
                                                  daemon->engine().plan(), true, false));
    ASSERT_EQ(status.runs.size(), 2u);
    EXPECT_EQ(status.runs[0].run.key, kRunA);
    EXPECT_TRUE(status.runs[0].resumeCommand.has_value());
    EXPECT_EQ(status.runs[1].resumeCommand, std::nullopt);
    EXPECT_EQ(status.system, daemon->engine().system());
    EXPECT_EQ(status.plan, daemon->engine().plan());
    EXPECT_FALSE(status.helperInstalled);
    EXPECT_EQ(status.remoteChannels, std::vector<std::string>{"file"});
    ASSERT_EQ(status.pendingApprovals.size(), 2u);
    EXPECT_EQ(status.pendingApprovals[0].id, "abc10");

    // The engine's own switch, not the configuration's, says whether it is on.
    request(encode(DaemonRequest::Command{UserCommand::SetEnabled{false}}));
    EXPECT_FALSE(daemon->status().enabled);
    EXPECT_TRUE(daemon->config().policy.enabled);
}

TEST_F(DaemonRequestTests, TheStatusCallsTheComputerHeldOnlyWhileALockOrInhibitorHoldsIt) {
    struct Case {
        const char* name;
        std::optional<AwakeHold> hold;
        bool lidLockGranted;
        const char* headline;
        const char* holding;
    };
    const AwakeHold none{{}, "logind gave no idle or sleep lock"};
    const AwakeHold asking{{}};
    const AwakeHold both{{"logind's idle lock", "logind's sleep lock"}};
    const AwakeHold one{{"logind's idle lock"}, "logind gave no sleep lock"};
    const Case cases[] = {
        {"a service that cannot tell", std::nullopt, true, "1 agent running · lid-safe · cool",
         "Holding awake: Claude (app) working"},
        {"both locks", both, true, "1 agent running · lid-safe · cool", "Holding awake: Claude (app) working"},
        {"both locks, no lid lock", both, false, "1 agent running · awake · cool",
         "Holding awake: Claude (app) working"},
        {"one lock", one, false, "1 agent running · awake · cool", "Holding awake: Claude (app) working"},
        {"nothing granted", none, false, "1 agent running · not held awake · cool",
         "Wants the computer awake for: Claude (app) working"},
        {"nothing granted, the lid held", none, true, "1 agent running · not held awake · cool",
         "Wants the computer awake for: Claude (app) working"},
        {"still asking", asking, false, "1 agent running · not held awake · cool",
         "Wants the computer awake for: Claude (app) working"},
    };
    snapshot.powerSource = PowerSource::ac;
    power->reachable = true;
    build();
    auto started = event(Kind::promptSubmitted, kRunA, now());
    started.cwd = "/w/app";
    hook({started});
    daemon->tick();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        power->hold = c.hold;
        power->lidLockGranted = c.lidLockGranted;
        const DaemonStatus status = daemon->status();
        EXPECT_EQ(status.headline, c.headline);
        EXPECT_EQ(status.textLines().back(), c.holding);
    }
}

TEST_F(DaemonRequestTests, AStatusTooLongForAClientLeavesOutItsLastRunsAndCarriesTheStartOfLastMessages) {
    build();
    const std::string message(500, 'm');
    for (const char* session : {"s1", "s2", "s3"}) {
        auto working = event(Kind::promptSubmitted, RunKey{AgentKind::claude(), session}, now());
        working.cwd = "/w/" + std::string(session) + std::string(700'000, 'f');
        working.message = message;
        hook({working});
    }
    const std::string line = request(R"({"status":{}})");
    EXPECT_LE(line.size(), UnixSocketIO::maxLineBytes);
    const auto status = std::get<DaemonResponse::Status>(decode(line)).status;
    ASSERT_FALSE(status.runs.empty());
    EXPECT_GT(status.runsLeftOut, 0u);
    EXPECT_EQ(status.runs.size() + status.runsLeftOut, 3u);
    EXPECT_EQ(status.runs[0].run.key.session, "s1");
    EXPECT_EQ(status.runs[0].run.lastMessage, std::string(280, 'm'));
    EXPECT_EQ(status.plan.reasons.back(), "\u2026 and " + std::to_string(status.runsLeftOut) + " more");
    // The engine keeps only what the texts show.
    EXPECT_EQ(daemon->engine().sortedRuns()[0].lastMessage, std::string(280, 'm'));
}

TEST_F(DaemonRequestTests, SetConfigSavesFeedsAndRebuildsChannelsOnlyForRemoteChanges) {
    testRemote = "/unused";
    build();
    auto config = daemon->config();
    config.localNotifications = false;
    config.policy.awayAfterIdle = 300;
    EXPECT_EQ(decode(request(encode(DaemonRequest::SetConfig{config}))),
              DaemonResponse(DaemonResponse::Config{config}));
    EXPECT_EQ(ConfigStore::load(folder.path() / "config.json"), config);
    EXPECT_EQ(daemon->engine().settings().awayAfterIdle, 300);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_FALSE(made[0]->stopped);
    EXPECT_EQ(power->applied.size(), 1u);

    config.remote.finishMinSeconds = 5; // read by no channel, still a remote change
    request(encode(DaemonRequest::SetConfig{config}));
    EXPECT_TRUE(made[0]->stopped);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[1]->started);

    config.remote.telegram = TelegramSettings{.enabled = true, .botToken = "123:abc", .chatID = 42};
    config.remote.ntfy = NtfySettings{.enabled = true, .topic = "orvia-test"};
    request(encode(DaemonRequest::SetConfig{config}));
    EXPECT_EQ(daemon->status().remoteChannels, (std::vector<std::string>{"telegram", "ntfy", "file"}));
    EXPECT_TRUE(log.contains("remote channels: telegram, ntfy, file"));
}

// Not "saved": the reply and the log say why, and the settings hold until
// the service restarts.
TEST_F(DaemonRequestTests, AConfigurationThatCannotBeSavedIsAnsweredAsAnErrorAndHoldsInMemory) {
    build();
    const auto file = folder.path() / "config.json";
    std::filesystem::create_directory(file);
    auto config = daemon->config();
    config.remote.notifyWhen = RemoteSettings::NotifyWhen::never;
    auto reply = decode(request(encode(DaemonRequest::SetConfig{config})));
    const auto* error = std::get_if<DaemonResponse::Error>(&reply);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->message.starts_with("the settings could not be saved (")) << error->message;
    EXPECT_NE(error->message.find(file.string()), std::string::npos) << error->message;
    EXPECT_TRUE(error->message.ends_with("); they hold until the service restarts")) << error->message;
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("could not save the settings: "); }),
              1);
    EXPECT_EQ(decode(request(R"({"getConfig":{}})")), DaemonResponse(DaemonResponse::Config{config}));
}

// A configuration file the service cannot use is named, with why, in the log
// and the status until a save replaces it.
TEST_F(DaemonRequestTests, AConfigurationFileThatDoesNotParseIsNamedUntilASaveReplacesIt) {
    const auto file = folder.path() / "config.json";
    std::ofstream(file) << R"({"remote":{"notifyWhen":"sometimes"}})";
    std::filesystem::permissions(file, std::filesystem::perms(0600));
    build();
    const std::string problem = file.string() +
                                " is not a valid configuration (cannot initialize from invalid value sometimes); the "
                                "defaults are in force";
    EXPECT_EQ(daemon->config(), OrviaConfig{});
    EXPECT_EQ(daemon->status().configProblem, problem);
    EXPECT_NE(daemon->status().renderText().find("\nSettings: " + problem), std::string::npos);

    daemon->start();
    EXPECT_TRUE(log.contains(problem));
    daemon->requestShutdown(0);
    queue->runPending();

    setConfig([](OrviaConfig& config) { config.localNotifications = false; });
    EXPECT_EQ(daemon->status().configProblem, std::nullopt);
    EXPECT_EQ(ConfigStore::load(file).localNotifications, false);
}

// A configuration others can write, or a runs file linked elsewhere, is not
// used: the status says so, and a save never replaces the refused file.
TEST_F(DaemonRequestTests, RefusedFilesAreNamedInTheStatusAndNeverSavedOver) {
    const auto file = folder.path() / "config.json";
    const std::string text = R"({"localNotifications":false})";
    std::ofstream(file) << text;
    std::filesystem::permissions(file, std::filesystem::perms(0666));
    const auto runs = folder.path() / "runs.json";
    const auto theirs = folder.path() / "theirs.json";
    std::ofstream(theirs) << "[]";
    std::filesystem::create_symlink(theirs, runs);
    build();
    const std::string problem = "will not use " + file.string() + ": other users can write to it (mode 666); run `chmod 600 " +
                                file.string() + "`; the defaults are in force";
    EXPECT_EQ(daemon->config(), OrviaConfig{});
    daemon->start();
    EXPECT_TRUE(log.contains(problem));
    const auto shown = daemon->status().renderText();
    EXPECT_NE(shown.find("\nSettings: " + problem), std::string::npos) << shown;
    EXPECT_NE(shown.find("\nFiles: will not use " + runs.string() +
                         ": it is a symbolic link; remove the link; the service started without it"),
              std::string::npos)
        << shown;
    daemon->requestShutdown(0);
    queue->runPending();

    auto config = daemon->config();
    config.localNotifications = true;
    auto reply = decode(request(encode(DaemonRequest::SetConfig{config})));
    EXPECT_NE(std::get_if<DaemonResponse::Error>(&reply), nullptr);
    EXPECT_EQ(testing::readFileText(file), text);
    EXPECT_EQ(daemon->status().configProblem, problem);
}

// Files far larger than any real one (2 GiB, sparse): each is refused unread,
// without the memory reading it would take, and named where refused files
// are; the service starts without them.
TEST_F(DaemonRequestTests, OversizedFilesAreRefusedUnreadAndNamedInTheStatus) {
    struct Case {
        const char* file;
        std::uintmax_t bound;
        /// Where the status names it, and what the service does without it.
        const char* line;
        const char* then;
    };
    const std::vector<Case> cases{
        {"config.json", ConfigStore::maxFileBytes, "Settings: ", "; the defaults are in force"},
        {"state.json", FrozenStore::maxFileBytes, "Files: ", "; the service started without it"},
        {"runs.json", OpenRunStore::maxFileBytes, "Files: ", "; the service started without it"},
    };
    for (const auto& c : cases) {
        const auto path = folder.path() / c.file;
        std::ofstream(path).close();
        std::filesystem::permissions(path, std::filesystem::perms(0600));
        std::filesystem::resize_file(path, std::uintmax_t{2} << 30);
    }
    const auto peakKiB = [] {
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    const long before = peakKiB();
    daemon = Daemon::make(services());
    daemon->start();
    EXPECT_LT(peakKiB() - before, 256 * 1024) << "KiB more at the peak";

    const auto shown = daemon->status().renderText();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string why = "will not use " + (folder.path() / c.file).string() +
                                ": it is 2147483648 bytes, more than any real one (at most " + std::to_string(c.bound) +
                                " bytes)" + c.then;
        EXPECT_TRUE(log.contains(why));
        EXPECT_NE(shown.find("\n" + std::string(c.line) + why), std::string::npos) << shown;
    }
    EXPECT_EQ(daemon->config(), OrviaConfig{});
    daemon->requestShutdown(0);
    queue->runPending();
}

TEST_F(DaemonRequestTests, ChannelSetUpFollowsTheSettingsInTheirOrder) {
    struct Case {
        std::string name;
        std::function<void(OrviaConfig&)> configure;
        std::optional<std::string> testRemote;
        std::string line;
    };
    std::vector<Case> cases{
        {"defaults", [](OrviaConfig&) {}, std::nullopt, "remote channels: none"},
        {"telegram without chat", [](OrviaConfig& c) { c.remote.telegram = {.enabled = true, .botToken = "1:a"}; },
         std::nullopt, "remote channels: none"},
        {"telegram without token",
         [](OrviaConfig& c) { c.remote.telegram = {.enabled = true, .botToken = "", .chatID = 5}; }, std::nullopt,
         "remote channels: none"},
        {"ntfy off", [](OrviaConfig& c) { c.remote.ntfy = {.enabled = false, .topic = "t"}; }, "",
         "remote channels: file"},
        {"ntfy", [](OrviaConfig& c) { c.remote.ntfy = {.enabled = true, .topic = "t"}; }, std::nullopt,
         "remote channels: ntfy"},
    };
    for (const auto& test : cases) {
        OrviaConfig config;
        test.configure(config);
        ConfigStore::save(config, folder.path() / "config.json");
        testRemote = test.testRemote;
        daemon = Daemon::make(services());
        log.clear();
        daemon->configureRemote();
        EXPECT_EQ(log.lines(), std::vector<std::string>{test.line}) << test.name;
    }
}

TEST_F(DaemonRequestTests, TestNotificationGoesEverywhereWhateverTheSettings) {
    build();
    EXPECT_EQ(request(R"({"testNotification":{}})"),
              R"({"text":{"_0":"Sent local notification (no remote channel configured)."}})");
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].title, "Test from Orvia");

    testRemote = "/unused";
    build();
    setConfig([](OrviaConfig& config) {
        config.localNotifications = false;
        config.remote.notifyWhen = RemoteSettings::NotifyWhen::never;
        config.remote.ntfy = {.enabled = true, .topic = "t"};
    });
    notifications.clear();
    EXPECT_EQ(request(R"({"testNotification":{}})"), R"({"text":{"_0":"Sent to: local, ntfy, file"}})");
    EXPECT_TRUE(notifications.empty());
    EXPECT_EQ(made.back()->sent, std::vector<std::string>{"[info] Test from Orvia | Notifications are working. |"});
}

TEST_F(DaemonRequestTests, ReportReadsTheJournalAndTheLiveRuns) {
    build();
    auto started = event(Kind::sessionStarted, kRunA, now());
    started.cwd = "/w/app";
    hook({started, event(Kind::promptSubmitted, kRunA, now())});
    auto response = decode(request(encode(DaemonRequest::Report{addingSeconds(now(), -3600)})));
    auto report = std::get<DaemonResponse::Report>(response).report;
    ASSERT_EQ(report.runs.size(), 1u);
    EXPECT_EQ(report.runs[0].run, kRunA);
    EXPECT_EQ(report.generatedAt, now());
}

TEST_F(DaemonRequestTests, AReportIsBuiltOffTheServiceQueueFromTheRunsAsTheyStoodWhenAsked) {
    auto reports = std::make_shared<ManualQueue>();
    auto services = this->services();
    services.reportQueue = reports;
    daemon = Daemon::make(services);
    auto started = event(Kind::sessionStarted, kRunA, now());
    started.cwd = "/w/app";
    hook({started, event(Kind::promptSubmitted, kRunA, now())});

    std::vector<std::string> replies;
    for (const auto& line : {encode(DaemonRequest::Report{addingSeconds(now(), -3600)}),
                             encode(DaemonRequest::RemoteCommand{"/report 1"}), std::string(R"({"ping":{}})")})
        daemon->handle(line, [&](const ReplyLine& reply) { replies.emplace_back(reply.message()); });
    queue->runPending();
    // The ping is answered while both reports wait for the report queue.
    ASSERT_EQ(replies, std::vector<std::string>{R"({"ok":{}})"});
    // What the engine holds by then is not theirs: they took the live runs when asked.
    hook({event(Kind::sessionEnded, kRunA, now())});

    reports->runPending();
    queue->runPending();
    ASSERT_EQ(replies.size(), 3u);
    auto report = std::get<DaemonResponse::Report>(decode(replies[1])).report;
    ASSERT_EQ(report.runs.size(), 1u);
    EXPECT_EQ(report.runs[0].outcome, Report::RunSummary::Outcome::running);
    EXPECT_NE(std::get<DaemonResponse::Text>(decode(replies[2])).text.find("Claude"), std::string::npos) << replies[2];
}

// What the queue holds when a status or report build starts shares it:
// one line, held once, however many asked.
TEST_F(DaemonRequestTests, StatusesAndReportsAskedTogetherAreBuiltOnceForAll) {
    auto reports = std::make_shared<ManualQueue>();
    auto services = this->services();
    services.reportQueue = reports;
    daemon = Daemon::make(services);
    hook({event(Kind::promptSubmitted, kRunA, now())});
    std::vector<ReplyLine> replies;
    auto ask = [&](const DaemonRequest& request) {
        daemon->handle(encode(request), [&](ReplyLine reply) { replies.push_back(std::move(reply)); });
    };
    auto shared = [&](std::size_t first, std::size_t second) {
        return replies.at(first).bytes().data() == replies.at(second).bytes().data();
    };

    ask(DaemonRequest::Status{});
    ask(DaemonRequest::Status{});
    queue->runPending();
    ask(DaemonRequest::Status{});
    queue->runPending();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_TRUE(shared(0, 1));
    EXPECT_FALSE(shared(1, 2)) << "asked after the build: a status of its own";
    EXPECT_TRUE(std::holds_alternative<DaemonResponse::Status>(decode(std::string(replies[2].message()))));

    // Reports share by their start: two of an hour, one of two hours.
    const Date since = addingSeconds(now(), -3600);
    ask(DaemonRequest::Report{since});
    ask(DaemonRequest::Report{since});
    ask(DaemonRequest::Report{addingSeconds(since, -3600)});
    reports->runPending();
    ask(DaemonRequest::Report{since});
    reports->runPending();
    ASSERT_EQ(replies.size(), 7u);
    EXPECT_TRUE(shared(3, 4));
    EXPECT_FALSE(shared(4, 5));
    EXPECT_FALSE(shared(4, 6)) << "asked once its build began: a report of its own";
    for (std::size_t index = 3; index < 7; ++index)
        EXPECT_EQ(std::get<DaemonResponse::Report>(decode(std::string(replies[index].message()))).report.runs.size(), 1u);
}

// Past the memory kept for replies, a status and a report are answered that
// the service is busy; short answers go on, and a bound with room answers
// as ever.
TEST_F(DaemonRequestTests, PastTheMemoryOfRepliesAStatusOrReportIsAnsweredBusy) {
    const std::string busy = R"({"error":{"_0":"the background service is busy; try again in a moment"}})";
    struct Case {
        const char* name;
        std::size_t bound;
        bool busy;
    };
    // Less than either line: however little a build is taken to need, its line does not fit.
    for (const auto& c : {Case{"without room", 256, true}, Case{"with room", 4u << 20, false}}) {
        SCOPED_TRACE(c.name);
        auto services = this->services();
        services.replyMemoryBound = c.bound;
        daemon = Daemon::make(services);
        hook({event(Kind::promptSubmitted, kRunA, now())});
        const std::string status = request(R"({"status":{}})");
        const std::string report = request(encode(DaemonRequest::Report{addingSeconds(now(), -3600)}));
        if (c.busy) {
            EXPECT_EQ(status, busy);
            EXPECT_EQ(report, busy);
        } else {
            EXPECT_TRUE(std::holds_alternative<DaemonResponse::Status>(decode(status))) << status;
            EXPECT_TRUE(std::holds_alternative<DaemonResponse::Report>(decode(report))) << report;
        }
        EXPECT_EQ(request(R"({"ping":{}})"), R"({"ok":{}})");
        EXPECT_EQ(request(encode(DaemonRequest::Hook{{event(Kind::toolStarted, kRunA, now())}})), R"({"ok":{}})");
    }
}

TEST_F(DaemonRequestTests, AHookIsLoggedAndFedInOrderBeforeItsAnswer) {
    build();
    auto tool = event(Kind::toolStarted, kRunA, now());
    tool.tool = ToolCall{.name = "Bash", .signature = "ls"};
    auto line = encode(DaemonRequest::Hook{{event(Kind::promptSubmitted, kRunA, now()), tool}});
    EXPECT_EQ(request(line), R"({"ok":{}})");
    // Each event is logged, then fed: its journal line comes before the next event's.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"event claude:s1 promptSubmitted", "journal runStarted claude:s1  ",
                                        "event claude:s1 toolStarted Bash"}));
    EXPECT_EQ(daemon->engine().runs().at(kRunA).toolCount, 1);
}

TEST_F(DaemonRequestTests, ATicketThatStaysAtTheMachineIsAnsweredAtOnce) {
    // Away, but no phone channel runs: the ticket cannot go anywhere else.
    forceAway = true;
    build();
    ApprovalTicket ticket{.id = "t1", .run = kRunA, .toolName = "Bash", .summary = "rm"};
    auto line = encode(DaemonRequest::Hook{{event(Kind::permissionRequested, kRunA, now())}, ticket});
    EXPECT_EQ(request(line), R"({"approval":{"_0":"noDecision"}})");
    EXPECT_TRUE(daemon->approvals().tickets().empty());
}

TEST_F(DaemonRequestTests, TheEndOfASessionFirstEndsItsRunsTickets) {
    build();
    hook({event(Kind::promptSubmitted, kRunA, now())});
    std::vector<std::string> order;
    daemon->approvals().registerTicket(
        ApprovalTicket{.id = "t1", .run = kRunA, .toolName = "Bash", .summary = ""}, 300, now(),
        [&](const auto& outcome) {
            EXPECT_EQ(outcome, ApprovalCoordinator::Outcome(ApprovalCoordinator::Decided(
                                   ApprovalDecision::noDecision, std::nullopt, ApprovalCoordinator::Unanswered::gone)));
            order.push_back(daemon->engine().runs().contains(kRunA) ? "answered, run live" : "answered, run gone");
        });
    daemon->approvals().registerTicket(ApprovalTicket{.id = "t2", .run = kRunB, .toolName = "Bash", .summary = ""}, 300,
                                       now(), nullptr);
    hook({event(Kind::sessionEnded, kRunA, now())});
    EXPECT_EQ(order, std::vector<std::string>{"answered, run live"});
    EXPECT_FALSE(daemon->engine().runs().contains(kRunA));
    EXPECT_EQ(daemon->approvals().tickets().size(), 1u);
}

} // namespace
} // namespace orvia::testing
