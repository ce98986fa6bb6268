#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "OrviaMenu/SettingsWindow.hpp"
#include "OrviaMenu/WindowHost.hpp"
#include "OrviaMenuTests/SettingsFixture.hpp"

namespace orvia::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using enum SettingsPane;

class SettingsWindowTest : public SettingsFixture {};

TEST_F(SettingsWindowTest, SearchNarrowsTheSidebarAndNeverTheDetail) {
    serve(OrviaConfig());
    SettingsWindow window(*model, environment, phone);
    auto* search = child<QLineEdit>(window, "settingsSearch");
    ASSERT_NE(search, nullptr);

    struct Case {
        const char* query;
        std::vector<SettingsPane> listed;
    };
    const std::vector<Case> cases = {
        {"", SettingsPanes::all()},
        {" \t ", SettingsPanes::all()},
        {"battery", {battery, helper}},
        {"WiFi", {sleep}},
        {"wifi", {sleep}},
        {"notifications", {general, phone}},
        {"Sleep &", {sleep}},
        {"zzz", {}},
    };
    for (const auto& c : cases) {
        search->setText(QString::fromUtf8(c.query));
        EXPECT_THAT(window.listedPanes(), ElementsAreArray(c.listed)) << c.query;
        EXPECT_EQ(window.selection(), phone) << c.query;
        ASSERT_NE(window.detail(), nullptr);
        EXPECT_EQ(window.detail()->objectName(), "phonePane") << c.query;
    }
}

TEST_F(SettingsWindowTest, GroupsAreSetApartAndTheShownPaneIsMarked) {
    serve(OrviaConfig());
    SettingsWindow window(*model, environment);
    auto* sidebar = child<QListWidget>(window, "settingsSidebar");
    ASSERT_NE(sidebar, nullptr);
    // Eight panes and three gaps between four groups.
    EXPECT_EQ(sidebar->count(), 11);
    EXPECT_EQ(sidebar->currentItem()->text(), "General");

    child<QLineEdit>(window, "settingsSearch")->setText("battery");
    EXPECT_EQ(sidebar->count(), 3);
    EXPECT_EQ(sidebar->currentItem(), nullptr);
}

TEST_F(SettingsWindowTest, OpensOnGeneralOrTheGivenPaneAndSwitchesByTheSidebar) {
    serve(OrviaConfig());
    SettingsWindow plain(*model, environment);
    EXPECT_EQ(plain.selection(), general);
    EXPECT_EQ(plain.detail()->objectName(), "generalPane");
    EXPECT_EQ(textOf(plain, "settingsTitle"), "General");

    SettingsWindow onPhone(*model, environment, phone);
    EXPECT_EQ(onPhone.detail()->objectName(), "phonePane");

    auto* sidebar = child<QListWidget>(plain, "settingsSidebar");
    const auto found = sidebar->findItems("Sleep & Waiting", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    sidebar->setCurrentItem(found.front());
    EXPECT_EQ(plain.selection(), sleep);
    EXPECT_EQ(plain.detail()->objectName(), "sleepPane");
    EXPECT_EQ(textOf(plain, "settingsTitle"), "Sleep & Waiting");
}

TEST_F(SettingsWindowTest, ShowingTheWindowAsksForTheConfigurationAgain) {
    serve(OrviaConfig());
    OrviaConfig changed;
    changed.policy.batteryFloorPercent = 40;
    daemon->setConfig(changed);
    const std::size_t asked = daemon->count("getConfig");

    SettingsWindow window(*model, environment);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return model->config() == changed; }));
    EXPECT_EQ(daemon->count("getConfig"), asked + 1);
    EXPECT_EQ(edits(), 0u);
}

TEST_F(SettingsWindowTest, WithTheServiceDownThePanesShowTheFile) {
    OrviaConfig stored;
    stored.policy.batteryFloorPercent = 35;
    serveNothing(stored);
    SettingsWindow window(*model, environment, battery);
    window.show();
    EXPECT_EQ(textOf(*window.detail(), "batteryFloorValue"), "35%");
}

// Values the pickers and the slider do not offer, and values out of their
// range, are shown as stored; looking at them, or at offered values, must
// not write anything back.
TEST_F(SettingsWindowTest, OpeningEveryPaneChangesNothing) {
    OrviaConfig odd;
    odd.policy.batteryFloorPercent = 90;
    odd.policy.maxThermal = ThermalLevel::critical;
    odd.policy.thermalSleepAfter = 420;
    odd.policy.permissionGrace = 0;
    odd.policy.stuckAfter = 777;
    odd.policy.networkPauseAfter = 45;
    odd.policy.networkWaitMax = 3000;
    odd.policy.lidClosedOnBattery = true;
    odd.remote.deliverBeforeSleep = 7;
    odd.remote.finishMinSeconds = 90;
    odd.remote.ntfy.enabled = true;
    odd.remote.ntfy.server = "https://ntfy.example.org/";
    odd.remote.ntfy.topic = "orvia-kept";
    OrviaConfig low = odd;
    low.policy.batteryFloorPercent = 5;
    OrviaConfig offered;
    offered.policy.batteryFloorPercent = 45;
    offered.policy.maxThermal = ThermalLevel::serious;
    offered.policy.networkWaitMax = 7200;
    offered.remote.notifyWhen = RemoteSettings::NotifyWhen::never;
    offered.remote.deliverBeforeSleep = 30;

    for (const OrviaConfig& config : {odd, low, offered, OrviaConfig()}) {
        serve(config);
        SettingsWindow window(*model, environment);
        window.show();
        for (SettingsPane pane : SettingsPanes::all()) {
            window.select(pane);
            ASSERT_NE(window.detail(), nullptr);
            spin(std::chrono::milliseconds(20));
        }
        spin(std::chrono::milliseconds(200));
        EXPECT_EQ(edits(), 0u) << OrviaJSON::encode(config, false);
        EXPECT_EQ(daemon->config(), config);
        EXPECT_EQ(model->config(), config);
    }
}

TEST_F(SettingsWindowTest, TheApplicationOpensItAsItsSettingsWindow) {
    serve(OrviaConfig());
    WindowHost host;
    host.setContent("settings", [&] { return new SettingsWindow(*model, environment); });
    ASSERT_TRUE(host.open("settings"));
    auto* window = dynamic_cast<SettingsWindow*>(host.window("settings"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Orvia Settings");
    EXPECT_EQ(window->size(), QSize(760, 580));
    EXPECT_EQ(window->minimumSize(), QSize(720, 540));
}

} // namespace
} // namespace orvia::testing
