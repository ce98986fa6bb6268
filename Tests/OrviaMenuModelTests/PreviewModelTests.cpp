/*
 * Checks that a preview model is inert toward the outside world. With a fake service listening on
 * the default socket, calling every action must send no request and write no file, yet in-memory
 * state such as an edit still shows. A second test checks that a real model keeps the dock
 * preference across instances.
 */
#include <gtest/gtest.h>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKitTests/ScopedEnvironment.hpp"
#include "OrviaMenuModelTests/ModelFixture.hpp"

namespace orvia::testing {
namespace {

// Sorting makes two snapshots comparable, since directory iteration order is unspecified.
std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// A preview sits in a home whose service answers on the default socket: if
// it talked to anything, or wrote anything, this would see it.
TEST(PreviewModel, MakesNoRequestAndWritesNothing) {
    ensureApplication();
    TemporaryDirectory home;
    // The user's folders are placed inside the temporary home, and the environment variables point
    // there. The default socket path therefore lands in a folder this test owns.
    const auto dirs = OrviaPaths::UserDirs::inside(home.path());
    ScopedEnvironment setHome("HOME", dirs.home.c_str());
    ScopedEnvironment config("XDG_CONFIG_HOME", dirs.configHome.c_str());
    ScopedEnvironment state("XDG_STATE_HOME", dirs.stateHome.c_str());
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", dirs.runtimeDir.c_str());
    // The fake service records every line it receives, so any request the preview made would show
    // in lines().
    FakeDaemon daemon(OrviaPaths::daemonSocket(dirs));
    // The snapshot is taken after the service creates its socket, so only files the preview writes
    // would differ.
    const auto before = filesUnder(home.path());

    const DaemonStatus status = statusWith({RunStatus::working});
    auto model = StatusModel::preview(status, OrviaConfig(), {{AgentKind::claude(), IntegrationStatus::installed}},
                                      std::nullopt);
    model->start();
    model->refresh();
    model->refreshConfig();
    model->loadReport(12);
    model->send(UserCommand::SleepNow{});
    model->remote("status");
    model->update([](OrviaConfig& c) { c.policy.batteryFloorPercent = 40; });
    model->enableNtfy();
    model->runCLI({"setup"}, "Setting up\u2026");
    model->connectTelegram("123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw");
    model->setShowInDock(true);
    // Gives queued and background work time to run before checking that nothing happened.
    spin(std::chrono::milliseconds(200));

    EXPECT_TRUE(daemon.lines().empty());
    EXPECT_EQ(filesUnder(home.path()), before);
    EXPECT_EQ(model->status(), status);
    EXPECT_TRUE(model->daemonReachable());
    // The configuration edit is kept in memory only, since the file snapshot must stay unchanged.
    EXPECT_EQ(model->config().policy.batteryFloorPercent, 40) << "an edit still shows in the preview";
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->telegramSetup(), TelegramSetup(TelegramSetup::Idle{}));
    EXPECT_FALSE(model->showInDock());

    // A preview built without a status reports the service as unreachable.
    auto without = StatusModel::preview(std::nullopt, OrviaConfig(), {}, std::nullopt);
    EXPECT_FALSE(without->daemonReachable());
}

class ApplicationPreferences : public ModelFixture {};

TEST_F(ApplicationPreferences, ShowInDockIsKeptInTheSettingsFile) {
    auto model = makeModel();
    EXPECT_FALSE(model->showInDock());
    model->setShowInDock(true);
    // A second model built from the same fixture settings file reads the value the first one
    // stored.
    EXPECT_TRUE(makeModel()->showInDock());
}

} // namespace
} // namespace orvia::testing
