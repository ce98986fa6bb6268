#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "OrviaKit/ConfigStore.hpp"
#include "OrviaMenuModelTests/ModelFixture.hpp"

namespace orvia::testing {
namespace {

class StatusModelCommands : public ModelFixture {};

TEST_F(StatusModelCommands, CommandAndPhoneTextReachTheServiceThenAPollFollows) {
    FakeDaemon daemon(socketPath());
    auto model = makeModel();
    const RunKey key{AgentKind::codex(), "abc"};
    model->send(UserCommand::PauseRun{key});
    ASSERT_TRUE(waitUntil([&] { return daemon.count("status") == 1; }));
    // The poll comes after the command, so it shows the command's effect.
    auto lines = daemon.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(OrviaJSON::decode<DaemonRequest>(lines[0]), DaemonRequest(DaemonRequest::Command{UserCommand::PauseRun{key}}));
    EXPECT_EQ(FakeDaemon::kindOf(lines[1]), "status");

    model->remote("approve:0123456789");
    ASSERT_TRUE(waitUntil([&] { return daemon.count("status") == 2; }));
    EXPECT_EQ(std::get<DaemonRequest::RemoteCommand>(daemon.requests("remoteCommand").at(0)).text,
              "approve:0123456789");
}

TEST_F(StatusModelCommands, ReportIsAskedSinceExactlyTheHoursBeforeAndKeptOnFailure) {
    FakeDaemon daemon(socketPath());
    auto model = makeModel();
    std::vector<std::pair<double, bool>> finished;
    QObject::connect(model.get(), &StatusModel::reportLoadFinished,
                     [&](double hours, bool succeeded) { finished.emplace_back(hours, succeeded); });
    model->loadReport(24);
    ASSERT_TRUE(waitUntil([&] { return model->report().has_value(); }));
    const Date expected = addingSeconds(now, -86'400);
    EXPECT_EQ(std::get<DaemonRequest::Report>(daemon.requests("report")[0]).since, expected);
    EXPECT_EQ(model->report()->since, expected);
    EXPECT_EQ(model->reportHours(), 24);

    daemon.answer("report", R"({"error":{"_0":"journal unreadable"}})");
    model->loadReport(168);
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }));
    ASSERT_TRUE(model->report());
    EXPECT_EQ(model->report()->since, expected);
    EXPECT_EQ(model->reportHours(), 24) << "the kept report is still the 24-hour one";
    EXPECT_EQ(finished, (std::vector<std::pair<double, bool>>{{24, true}, {168, false}}));
}

TEST_F(StatusModelCommands, RefreshConfigTakesTheServicesElseTheFile) {
    OrviaConfig fromFile;
    fromFile.policy.batteryFloorPercent = 33;
    std::filesystem::create_directories(configFile().parent_path());
    ConfigStore::save(fromFile, configFile());

    auto model = makeModel();
    model->refreshConfig();
    ASSERT_TRUE(waitUntil([&] { return model->config().policy.batteryFloorPercent == 33; }));

    FakeDaemon daemon(socketPath());
    OrviaConfig fromService;
    fromService.policy.batteryFloorPercent = 44;
    daemon.setConfig(fromService);
    model->refreshConfig();
    ASSERT_TRUE(waitUntil([&] { return model->config().policy.batteryFloorPercent == 44; }));
}

TEST_F(StatusModelCommands, EditWithServiceStoppedShowsAtOnceAndLandsInTheFile) {
    auto model = makeModel();
    model->update([](OrviaConfig& config) { config.policy.batteryFloorPercent = 200; });
    EXPECT_EQ(model->config().policy.batteryFloorPercent, 90) << "published at once, sanitized";
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(configFile()); }));
    EXPECT_EQ(ConfigStore::load(configFile()).policy.batteryFloorPercent, 90);
    EXPECT_EQ(permissionBits(configFile()), 0600u);
}

TEST_F(StatusModelCommands, EditIsMadeOnTheServicesNewerConfiguration) {
    FakeDaemon daemon(socketPath());
    auto model = makeModel();
    model->refreshConfig();
    ASSERT_TRUE(waitUntil([&] { return daemon.count("getConfig") == 1; }));
    ASSERT_TRUE(waitUntil([&] { return model->config().policy.enabled; }));

    // The phone switched the system off; the model's copy still says on.
    OrviaConfig switchedOff;
    switchedOff.policy.enabled = false;
    daemon.setConfig(switchedOff);

    model->update([](OrviaConfig& config) { config.policy.thermalSleepAfter = 5; });
    EXPECT_EQ(model->config().policy.thermalSleepAfter, 60) << "the optimistic copy is sanitized too";
    ASSERT_TRUE(waitUntil([&] { return daemon.count("setConfig") == 1; }));
    const auto sent = std::get<DaemonRequest::SetConfig>(daemon.requests("setConfig")[0]).config;
    EXPECT_FALSE(sent.policy.enabled) << "the edit undid the phone's change";
    EXPECT_EQ(sent.policy.thermalSleepAfter, 60);
    ASSERT_TRUE(waitUntil([&] { return !model->config().policy.enabled; }));
    EXPECT_EQ(model->config().policy.thermalSleepAfter, 60);
    EXPECT_FALSE(std::filesystem::exists(configFile())) << "the service took it; the file is the service's";
}

TEST_F(StatusModelCommands, QuickEditsAllLandInOrder) {
    FakeDaemon daemon(socketPath());
    daemon.hold("getConfig", 1);
    auto model = makeModel();
    model->update([](OrviaConfig& config) { config.policy.batteryFloorPercent = 40; });
    model->update([](OrviaConfig& config) { config.localNotifications = false; });
    ASSERT_TRUE(waitUntil([&] { return daemon.heldCount() == 1; }));
    daemon.release("getConfig");
    ASSERT_TRUE(waitUntil([&] { return daemon.count("setConfig") == 2; }));
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(daemon.config().policy.batteryFloorPercent, 40);
    EXPECT_FALSE(daemon.config().localNotifications);
    EXPECT_EQ(model->config(), daemon.config());
}

TEST_F(StatusModelCommands, RefusedEditIsSavedToTheFileOwnerOnly) {
    FakeDaemon daemon(socketPath());
    daemon.answer("setConfig", R"({"error":{"_0":"bad request"}})");
    auto model = makeModel();
    model->update([](OrviaConfig& config) { config.remote.telegram.botToken = "123456:secret"; });
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(configFile()); }));
    EXPECT_EQ(permissionBits(configFile()), 0600u);
    EXPECT_EQ(ConfigStore::load(configFile()).remote.telegram.botToken, "123456:secret");
    EXPECT_EQ(model->config().remote.telegram.botToken, "123456:secret");
}

TEST_F(StatusModelCommands, EnableNtfyAddsATopicOnlyWhenThereIsNone) {
    FakeDaemon daemon(socketPath());
    auto model = makeModel();
    model->enableNtfy();
    ASSERT_TRUE(waitUntil([&] { return daemon.count("setConfig") == 1; }));
    EXPECT_TRUE(daemon.config().remote.ntfy.enabled);
    EXPECT_EQ(daemon.config().remote.ntfy.topic, "fresh-topic");

    OrviaConfig off = daemon.config();
    off.remote.ntfy.enabled = false;
    off.remote.ntfy.topic = "kept-topic";
    daemon.setConfig(off);
    model->enableNtfy();
    ASSERT_TRUE(waitUntil([&] { return daemon.count("setConfig") == 2; }));
    EXPECT_TRUE(daemon.config().remote.ntfy.enabled);
    EXPECT_EQ(daemon.config().remote.ntfy.topic, "kept-topic");
}

} // namespace
} // namespace orvia::testing
