#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "OrviaMenuModel/MenuHeaderText.hpp"
#include "OrviaMenuModelTests/ModelFixture.hpp"
#include "TestSupport/ForeignServer.hpp"

namespace orvia::testing {
namespace {

using ::testing::SizeIs;

struct IconCase {
    const char* name;
    std::optional<DaemonStatus> status;
    MenuBarIconState icon;
    std::string title;
};

// The derived values read only the published state, which a preview model
// sets directly.
TEST(StatusModelDerived, IconStateAndMenuTitle) {
    ensureApplication();
    const std::vector<IconCase> cases = {
        {"no status", std::nullopt, MenuBarIconState::idle, ""},
        {"disabled while a run waits", statusWith({RunStatus::waiting}, false), MenuBarIconState::idle, ""},
        {"disabled still counts working runs", statusWith({RunStatus::working}, false), MenuBarIconState::idle, "1"},
        {"two working, one waiting",
         statusWith({RunStatus::working, RunStatus::waiting, RunStatus::working}), MenuBarIconState::attention, "2"},
        {"pending approval, no waiting run", statusWith({RunStatus::idle}, true, false, 1), MenuBarIconState::attention,
         ""},
        {"held awake, no runs", statusWith({}, true, true), MenuBarIconState::awake, ""},
        {"nothing held", statusWith({RunStatus::idle, RunStatus::paused}), MenuBarIconState::idle, ""},
    };
    for (const auto& c : cases) {
        auto model = StatusModel::preview(c.status, OrviaConfig(), {}, std::nullopt);
        EXPECT_EQ(model->iconState(), c.icon) << c.name;
        EXPECT_EQ(model->menuTitle(), c.title) << c.name;
        EXPECT_EQ(model->daemonReachable(), c.status.has_value()) << c.name;
    }
}

// The tray shows the icon state and the summary as its tooltip; the menu
// header shows the same summary.
TEST(StatusModelDerived, TheIconSteamsAndTheSummaryStaysAwakeOnlyWhileSomethingHolds) {
    ensureApplication();
    struct Case {
        const char* name;
        std::vector<RunStatus> runs;
        std::optional<AwakeHold> hold;
        MenuBarIconState icon;
        std::string summary;
    };
    const AwakeHold granted{{"logind's idle lock", "logind's sleep lock", "the GNOME session"}};
    const AwakeHold partly{{"logind's idle lock"}, "logind gave no sleep lock"};
    const AwakeHold refused{{}, "logind gave no idle or sleep lock"};
    const AwakeHold asking{{}};
    const std::string cannot = "Orvia can't keep this computer awake: ";
    const std::vector<Case> cases = {
        {"granted", {}, granted, MenuBarIconState::awake, "Staying awake"},
        {"granted, working", {RunStatus::working}, granted, MenuBarIconState::awake, "1 working"},
        {"partly granted", {}, partly, MenuBarIconState::awake, cannot + "logind gave no sleep lock"},
        {"a service that does not tell", {}, std::nullopt, MenuBarIconState::awake, "Staying awake"},
        {"refused", {}, refused, MenuBarIconState::idle, cannot + "logind gave no idle or sleep lock"},
        {"refused, working", {RunStatus::working}, refused, MenuBarIconState::idle,
         cannot + "logind gave no idle or sleep lock"},
        {"nothing granted yet", {}, asking, MenuBarIconState::idle, "Not held awake"},
        {"nothing granted yet, working", {RunStatus::working}, asking, MenuBarIconState::idle, "1 working"},
        {"nothing granted yet, a run waits", {RunStatus::waiting}, asking, MenuBarIconState::attention,
         "1 needs you"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DaemonStatus status = statusWith(c.runs, true, true);
        status.awakeHold = c.hold;
        auto model = StatusModel::preview(status, OrviaConfig(), {}, std::nullopt);
        EXPECT_EQ(model->iconState(), c.icon);
        EXPECT_EQ(MenuHeaderText::subtitle(model->daemonReachable(), model->status()), c.summary);
    }
}

class StatusModelPolling : public ModelFixture {};

TEST_F(StatusModelPolling, ServiceNotRunningShowsUnreachableWithFreshIntegrations) {
    auto model = makeModel();
    model->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->integrations().empty(); }));
    EXPECT_FALSE(model->status());
    EXPECT_FALSE(model->daemonReachable());
    EXPECT_EQ(model->iconState(), MenuBarIconState::idle);
    EXPECT_EQ(model->menuTitle(), "");
    EXPECT_THAT(model->integrations(), SizeIs(3));
    EXPECT_EQ(model->integrations().at(AgentKind::codex()), IntegrationStatus::agentMissing);
}

// Whoever made the socket's path first serves it: a server of another user is
// told nothing, and the service counts as not running.
TEST_F(StatusModelPolling, AServerOfAnotherUserIsNotTheService) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the server runs as another uid (setpriv)";
    ForeignServer server(socketPath(), directory.path());
    ASSERT_TRUE(server.ready());
    auto model = makeModel();
    model->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->integrations().empty(); }));
    EXPECT_FALSE(model->daemonReachable());
    EXPECT_FALSE(model->status());
    EXPECT_TRUE(eventually([&] { return server.received() == "0\n"; })) << server.received();
}

TEST_F(StatusModelPolling, FailedPollAfterSuccessClearsTheStatus) {
    FakeDaemon daemon(socketPath());
    daemon.setStatus(statusWith({RunStatus::working}));
    auto model = makeModel();
    model->refresh();
    ASSERT_TRUE(waitUntil([&] { return model->daemonReachable(); }));
    EXPECT_EQ(model->menuTitle(), "1");

    for (std::string failure : {R"({"error":{"_0":"boom"}})", R"({"ok":{}})", "not json"}) {
        daemon.setStatus(statusWith({RunStatus::working}));
        daemon.answer("status", std::nullopt);
        model->refresh();
        ASSERT_TRUE(waitUntil([&] { return model->daemonReachable(); }));
        daemon.answer("status", failure);
        model->refresh();
        ASSERT_TRUE(waitUntil([&] { return !model->daemonReachable(); })) << failure;
        EXPECT_FALSE(model->status()) << failure;
        EXPECT_EQ(model->menuTitle(), "") << failure;
    }
}

TEST_F(StatusModelPolling, TimerSkipsTicksWhilePollIsOutAndGoesOnAfter) {
    FakeDaemon daemon(socketPath());
    daemon.hold("status", 1);
    auto model = makeModel();
    model->start();  // one poll at once, then a tick every 100 ms
    ASSERT_TRUE(waitUntil([&] { return daemon.heldCount() == 1; }));
    spin(std::chrono::milliseconds(350));
    EXPECT_EQ(daemon.count("status"), 1u) << "ticks must not pile up polls behind a hung one";

    daemon.release("status");
    ASSERT_TRUE(waitUntil([&] { return daemon.count("status") >= 3; }));
    EXPECT_TRUE(model->daemonReachable());
}

TEST_F(StatusModelPolling, OlderPollLandingLateIsDropped) {
    FakeDaemon daemon(socketPath());
    daemon.setStatus(statusWith({RunStatus::waiting}));
    daemon.hold("status", 1);
    auto model = makeModel();
    model->refresh();
    ASSERT_TRUE(waitUntil([&] { return daemon.heldCount() == 1; }));

    // The run was answered meanwhile; a newer poll sees it working.
    daemon.setStatus(statusWith({RunStatus::working}));
    model->refresh();
    ASSERT_TRUE(waitUntil([&] { return model->menuTitle() == "1"; }));

    daemon.release("status");
    ASSERT_TRUE(waitUntil([&] { return daemon.heldCount() == 0; }));
    spin(std::chrono::milliseconds(200));
    EXPECT_EQ(model->menuTitle(), "1");
    EXPECT_EQ(model->iconState(), MenuBarIconState::idle) << "the older poll's waiting run came back";
}

TEST_F(StatusModelPolling, ModelGoneBeforeItsPollLandsIsHarmless) {
    FakeDaemon daemon(socketPath());
    daemon.hold("status", 1);
    auto model = makeModel();
    model->refresh();
    ASSERT_TRUE(waitUntil([&] { return daemon.heldCount() == 1; }));
    model.reset();
    daemon.release("status");
    spin(std::chrono::milliseconds(100));
}

} // namespace
} // namespace orvia::testing
