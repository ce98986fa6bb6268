#include <signal.h>

#include "DaemonFixture.hpp"
#include "OrviaPlatformTests/FakeProcTree.hpp"

namespace orvia::testing {
namespace {

PowerPlan awake() { return PowerPlan{.preventIdleSleep = true, .reasons = {"agent running"}}; }

Alert alert(Alert::Category category, Alert::Level level = Alert::Level::warning,
            std::optional<TimeInterval> workSeconds = std::nullopt) {
    return Alert{.id = "a",
                 .title = "Title",
                 .body = "Body",
                 .level = level,
                 .category = category,
                 .run = kRunA,
                 .workSeconds = workSeconds};
}

struct DaemonExecuteTests : DaemonFixture {
    void withChannel() {
        testRemote = "/unused";
        build();
    }
    void deliverBeforeSleep(double seconds) {
        setConfig([&](OrviaConfig& config) { config.remote.deliverBeforeSleep = seconds; });
    }
    /// Applies a holding plan first, so the next released one releases.
    void holdAwake() {
        daemon->execute(Decision{.plan = awake(), .effects = {}});
        calls.clear();
        log.clear();
    }
};

TEST_F(DaemonExecuteTests, EffectsRunInOrderThenThePlanWithoutWaitingWhenNothingIsReleased) {
    FakeProcTree tree;
    int32_t root = FakeProcTree::firstPID, child = FakeProcTree::firstPID + 1;
    tree.add({root, "claude", 1});
    tree.add({child, "node", root});
    withChannel();
    auto services = this->services();
    // The freeze needs a process table: rebuild over the fake tree.
    services.processes.root = tree.root();
    daemon = Daemon::make(services);
    daemon->configureRemote();
    holdAwake();

    JournalEntry entry{.date = now(), .kind = JournalEntry::Kind::paused, .run = kRunA, .reason = "user"};
    daemon->execute(
        Decision{.plan = awake(),
                 .effects = {Effect::Freeze{kRunA, root}, Effect::RaiseAlert{alert(Alert::Category::paused)},
                             Effect::AppendJournal{entry}}});
    std::erase_if(signals, [](const auto& sent) { return sent.second == 0; }); // liveness probes
    EXPECT_EQ(signals, (std::vector<std::pair<int32_t, int>>{{root, SIGSTOP}, {child, SIGSTOP}}));
    EXPECT_EQ(daemon->frozen().frozen().at("claude:s1"),
              (std::vector<FrozenProcess>{{.pid = root, .startTime = 52702, .root = true},
                                          {.pid = child, .startTime = 52702}}));
    EXPECT_EQ(calls, (std::vector<std::string>{"notify", "apply awake"}));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"froze claude:s1 (2 processes)", "journal paused claude:s1 user "}));
    EXPECT_EQ(Journal(folder.path() / "journal.jsonl").entries(Date{}).size(), 1u);
    EXPECT_TRUE(flushes.empty());

    signals.clear();
    log.clear();
    daemon->execute(Decision{.plan = awake(), .effects = {Effect::Thaw{kRunA, root}}});
    EXPECT_EQ(signals, (std::vector<std::pair<int32_t, int>>{{child, SIGCONT}, {root, SIGCONT}}));
    EXPECT_TRUE(daemon->frozen().frozen().empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"thawed claude:s1"});
}

TEST_F(DaemonExecuteTests, ReleasingTheMachineWaitsForThePhoneFirstWithinItsClamp) {
    struct Case {
        double setting;
        bool channel;
        std::vector<double> waits;
    };
    for (const auto& [setting, channel, waits] : {Case{15, true, {15}}, Case{0, true, {}}, Case{-3, true, {}},
                                                  Case{100, true, {45}}, Case{NAN, true, {}}, Case{15, false, {}}}) {
        flushes.clear();
        testRemote = channel ? std::optional<std::string>("/unused") : std::nullopt;
        build();
        deliverBeforeSleep(setting);
        holdAwake();
        daemon->execute(Decision{.plan = PowerPlan::released(), .effects = {}});
        EXPECT_EQ(flushes, waits) << setting << channel;
        if (!waits.empty()) {
            EXPECT_EQ(calls, (std::vector<std::string>{"flush", "apply released"}));
        }
    }
}

TEST_F(DaemonExecuteTests, OnlyDroppingTheAssertionOrLidSleepCountsAsARelease) {
    withChannel();
    PowerPlan lid{.disableLidSleep = true, .deferOSUpdates = true};
    struct Case {
        PowerPlan before, after;
        bool waits;
    };
    for (const auto& [before, after, waits] :
         {Case{awake(), PowerPlan::released(), true}, Case{lid, PowerPlan{.deferOSUpdates = true}, true},
          Case{PowerPlan{.deferOSUpdates = true}, PowerPlan::released(), false},
          Case{PowerPlan::released(), awake(), false}, Case{awake(), PowerPlan{.preventIdleSleep = true}, false}}) {
        daemon->execute(Decision{.plan = before, .effects = {}});
        flushes.clear();
        daemon->execute(Decision{.plan = after, .effects = {}});
        EXPECT_EQ(!flushes.empty(), waits) << toJSON(before).dump() << " -> " << toJSON(after).dump();
    }
}

TEST_F(DaemonExecuteTests, SleepNowWaitsEvenWhenAlreadyReleasedAndSleepsAfterThePlan) {
    withChannel();
    flushSucceeds = false;
    daemon->execute(Decision{.plan = PowerPlan::released(),
                             .effects = {Effect::SleepNow{"first"}, Effect::SleepNow{"battery low"}}});
    EXPECT_EQ(calls, (std::vector<std::string>{"flush", "apply released", "sleepNow"}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"some phone alerts were still sending when the computer was released",
                                                     "sleeping now: battery low"}));
}

TEST_F(DaemonExecuteTests, TheHeartbeatIsBeatenAroundTheWaitAndAfterEveryHelperExchange) {
    withChannel();
    holdAwake();
    // A helper that takes its full three seconds: slow but alive.
    power->duringApply = [this] { queue->jump(3s); };
    daemon->execute(Decision{.plan = PowerPlan::released(), .effects = {}});
    EXPECT_EQ(daemon->heartbeat().value(), queue->now());
}

TEST_F(DaemonExecuteTests, PostRoutesAlertsByCategorySettingsAndPresence) {
    struct Case {
        std::string name;
        std::function<void(OrviaConfig&)> configure;
        bool away;
        Alert alert;
        bool toPhone;
        std::optional<std::string> logLine;
    };
    auto none = [](OrviaConfig&) {};
    auto when = [](RemoteSettings::NotifyWhen value) {
        return [value](OrviaConfig& config) { config.remote.notifyWhen = value; };
    };
    std::vector<Case> cases{
        {"finished long enough", none, false, alert(Alert::Category::finished, Alert::Level::info, 60), true, {}},
        {"finished without time", none, false, alert(Alert::Category::finished, Alert::Level::info), true, {}},
        {"finished too short", none, true, alert(Alert::Category::finished, Alert::Level::info, 42.9), false,
         "finished alert not sent to phone: worked 42s, minimum 60s"},
        {"finished despite never",
         when(RemoteSettings::NotifyWhen::never),
         false,
         alert(Alert::Category::finished, Alert::Level::info, 600),
         true,
         {}},
        {"finished switched off",
         [](OrviaConfig& c) { c.remote.notifyOnFinish = false; },
         true,
         alert(Alert::Category::finished, Alert::Level::info, 600),
         false,
         {}},
        {"warning at the machine", none, false, alert(Alert::Category::stuck), false, {}},
        {"critical at the machine", none, false, alert(Alert::Category::battery, Alert::Level::critical), true, {}},
        {"warning away", none, true, alert(Alert::Category::stuck), true, {}},
        {"always", when(RemoteSettings::NotifyWhen::always), false, alert(Alert::Category::stuck), true, {}},
        {"never",
         when(RemoteSettings::NotifyWhen::never),
         true,
         alert(Alert::Category::battery, Alert::Level::critical),
         false,
         {}},
    };
    for (const auto& test : cases) {
        std::filesystem::remove(folder.path() / "config.json");
        withChannel();
        setConfig(test.configure);
        snapshot = SystemSnapshot::unknown();
        snapshot.lidClosed = test.away;
        daemon->tick();
        log.clear();
        daemon->post(test.alert);
        EXPECT_EQ(made.back()->sent.size(), test.toPhone ? 1u : 0u) << test.name;
        EXPECT_EQ(notifications.size(), 1u) << test.name;
        EXPECT_EQ(log.lines(), test.logLine ? std::vector<std::string>{*test.logLine} : std::vector<std::string>{})
            << test.name;
        notifications.clear();
    }
}

TEST_F(DaemonExecuteTests, AwayCountsIdleAtTheSettingAndForcedAway) {
    struct Case {
        double idle;
        bool forced;
        bool toPhone;
    };
    for (auto [idle, forced, toPhone] : {Case{119.9, false, false}, Case{120, false, true}, Case{0, true, true}}) {
        forceAway = forced;
        withChannel();
        snapshot.userIdleSeconds = idle;
        daemon->tick();
        daemon->post(alert(Alert::Category::stuck));
        EXPECT_EQ(made.back()->sent.size(), toPhone ? 1u : 0u) << idle << forced;
    }
}

TEST_F(DaemonExecuteTests, LocalNotificationsFollowTheirSwitchAndAPendingPermissionDropsItsAlert) {
    withChannel();
    setConfig([](OrviaConfig& config) { config.localNotifications = false; });
    daemon->post(alert(Alert::Category::battery, Alert::Level::critical));
    EXPECT_TRUE(notifications.empty());
    EXPECT_EQ(made.back()->sent.size(), 1u);

    setConfig([](OrviaConfig& config) { config.localNotifications = true; });
    made.back()->sent.clear();
    daemon->approvals().registerTicket(ApprovalTicket{.id = "t1", .run = kRunA, .toolName = "Bash", .summary = ""}, 300,
                                       now(), nullptr);
    daemon->post(alert(Alert::Category::permission, Alert::Level::critical));
    EXPECT_TRUE(notifications.empty());
    EXPECT_TRUE(made.back()->sent.empty());
    auto other = alert(Alert::Category::permission, Alert::Level::critical);
    other.run = kRunB;
    daemon->post(other);
    EXPECT_EQ(notifications.size(), 1u);
}

} // namespace
} // namespace orvia::testing
