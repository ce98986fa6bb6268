/*
 * Drives the battery, temperature and sleep settings panes through SettingsFixture, which serves a
 * config and optionally a DaemonStatus before a pane is opened. Each test finds widgets by object
 * name, acts on them as a user would, and checks two things. First, the model's config, which is
 * already updated when the call returns. Second, the daemon's copy, which is checked after
 * waitForEdits sees the expected number of edits. Some tests change the status or reset the
 * daemon, then call refresh and wait, to show that reading sections and enabled states follow the
 * service.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSlider>
#include <QTest>

#include "OrviaMenu/BatteryPane.hpp"
#include "OrviaMenu/SleepPane.hpp"
#include "OrviaMenu/TemperaturePane.hpp"
#include "OrviaMenuModel/SettingsPane.hpp"
#include "OrviaMenuTests/SettingsFixture.hpp"

namespace orvia::testing {
namespace {

using ::testing::ElementsAre;

// An empty subclass that gives these tests their own suite name while using SettingsFixture's
// helpers (serve, open, child, textOf, edits, waitForEdits).
class PolicyPanesTest : public SettingsFixture {};

// The slider runs from 10 to 60, and the default floor of 25 appears in the value label before
// anything moves.
TEST_F(PolicyPanesTest, BatterySliderStoresTheNearestStepOnlyWhenItChanges) {
    serve(OrviaConfig());
    auto pane = open<BatteryPane>();
    auto* slider = child<QSlider>(*pane, "batteryFloor");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimum(), 10);
    EXPECT_EQ(slider->maximum(), 60);
    EXPECT_EQ(textOf(*pane, "batteryFloorValue"), "25%");

    // position is what the slider is set to, stored is the floor expected after rounding to a step
    // of 5, and edits is the running total sent to the daemon. For example, position 12 rounds to
    // 10, which equals the stored 10, so the total stays at 3.
    struct Step {
        int position;
        int64_t stored;
        std::size_t edits;
    };
    // 42 gives 40; 41 rounds to 40 again and sends nothing; 43 gives 45.
    const std::vector<Step> steps = {{42, 40, 1}, {41, 40, 1}, {43, 45, 2}, {10, 10, 3}, {12, 10, 3}};
    // The model holds the rounded value at once. waitForEdits and then edits() together prove that
    // the count reached the total and went no further.
    for (const auto& step : steps) {
        slider->setValue(step.position);
        EXPECT_EQ(model->config().policy.batteryFloorPercent, step.stored) << step.position;
        ASSERT_TRUE(waitForEdits(step.edits)) << step.position;
        EXPECT_EQ(edits(), step.edits) << step.position;
        EXPECT_EQ(textOf(*pane, "batteryFloorValue"), std::to_string(step.stored) + "%");
    }
    // The last stored floor, 10, must arrive at the daemon as well as in the model.
    ASSERT_TRUE(waitUntil([&] { return daemon->config().policy.batteryFloorPercent == 10; }));
}

TEST_F(PolicyPanesTest, BatteryKeysMoveTheFloorByWholeSteps) {
    serve(OrviaConfig());
    auto pane = open<BatteryPane>();
    auto* slider = child<QSlider>(*pane, "batteryFloor");
    ASSERT_NE(slider, nullptr);
    struct Press {
        Qt::Key key;
        int64_t stored;
    };
    // From the default 25: one arrow is one step of 5, a page is 10.
    const std::vector<Press> presses = {
        {Qt::Key_Right, 30}, {Qt::Key_Up, 35}, {Qt::Key_Left, 30}, {Qt::Key_PageUp, 40}, {Qt::Key_PageDown, 30}};
    // Every press here lands on a new step, so each one adds exactly one edit.
    std::size_t sent = 0;
    for (const auto& press : presses) {
        QTest::keyClick(slider, press.key);
        EXPECT_EQ(model->config().policy.batteryFloorPercent, press.stored) << press.key;
        ASSERT_TRUE(waitForEdits(++sent)) << press.key;
        // The slider itself moves to the stored step, not just the label.
        EXPECT_EQ(slider->value(), press.stored) << press.key;
    }
}

// A stored floor of 90 lies above the slider's maximum of 60. The label shows 90 unchanged, and
// only a move to 55 replaces it.
TEST_F(PolicyPanesTest, BatteryFloorOutsideTheSliderIsShownAsStoredUntilMoved) {
    OrviaConfig config;
    config.policy.batteryFloorPercent = 90;
    serve(config);
    auto pane = open<BatteryPane>();
    EXPECT_EQ(textOf(*pane, "batteryFloorValue"), "90%");
    child<QSlider>(*pane, "batteryFloor")->setValue(55);
    EXPECT_EQ(model->config().policy.batteryFloorPercent, 55);
    EXPECT_EQ(textOf(*pane, "batteryFloorValue"), "55%");
}

// A battery of 80% shows as "80%", and the serious thermal level reads "Hot" on the temperature
// pane.
TEST_F(PolicyPanesTest, CurrentReadingsFollowTheStatus) {
    DaemonStatus status = statusWith({});
    status.system.batteryPercent = 80;
    status.system.powerSource = PowerSource::battery;
    status.system.thermal = ThermalLevel::serious;
    serve(OrviaConfig(), status);
    auto battery = open<BatteryPane>();
    auto temperature = open<TemperaturePane>();
    EXPECT_TRUE(shows(child(*battery, "currentBatterySection"), battery.get()));
    EXPECT_EQ(textOf(*battery, "currentBattery"), "80%");
    EXPECT_EQ(textOf(*temperature, "currentTemperature"), "Hot");

    // No battery, and then no service: the reading sections go.
    status.system.batteryPercent.reset();
    // The new status reaches the model only through refresh, which completes later, hence the wait
    // on the model's status.
    daemon->setStatus(status);
    model->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->status()->system.batteryPercent; }));
    EXPECT_FALSE(shows(child(*battery, "currentBatterySection"), battery.get()));
    // Dropping the daemon makes the next refresh find no service, so the temperature reading
    // section is hidden as well.
    daemon.reset();
    model->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->daemonReachable(); }));
    EXPECT_FALSE(shows(child(*temperature, "currentTemperatureSection"), temperature.get()));
}

// One row of the picker table. It holds the combo's object name, its expected labels, the label
// shown for a default config, the index to choose, a reader that turns the stored field into a
// double, and the expected value.
struct PickerCase {
    const char* name;
    std::vector<std::string> labels;
    std::string shownByDefault;
    int choose;
    std::function<double(const OrviaConfig&)> stored;
    double expected;
};

// Gives every duration reader the same double result, so it can be compared alongside the thermal
// enum's integer.
double seconds(TimeInterval value) { return value; }

TEST_F(PolicyPanesTest, PickersOfferTheirChoicesAndStoreTheirValues) {
    serve(OrviaConfig());
    auto temperature = open<TemperaturePane>();
    auto sleepPane = open<SleepPane>();
    // For maxThermal, choosing index 0, "Warm", is expected to store the enum whose integer value
    // is 1. For the durations, the expected value is in seconds: "30 minutes" gives 1800.
    const std::vector<PickerCase> cases = {
        {"maxThermal", {"Warm", "Hot"}, "Hot", 0,
         [](const OrviaConfig& c) { return double(static_cast<int>(c.policy.maxThermal)); }, 1},
        {"thermalSleepAfter", {"5 minutes", "10 minutes", "20 minutes", "30 minutes"}, "10 minutes", 3,
         [](const OrviaConfig& c) { return seconds(c.policy.thermalSleepAfter); }, 1800},
        {"permissionGrace", {"2 minutes", "5 minutes", "10 minutes"}, "5 minutes", 0,
         [](const OrviaConfig& c) { return seconds(c.policy.permissionGrace); }, 120},
        {"stuckAfter", {"10 minutes", "20 minutes", "30 minutes", "1 hour"}, "20 minutes", 3,
         [](const OrviaConfig& c) { return seconds(c.policy.stuckAfter); }, 3600},
        {"networkPauseAfter", {"10 seconds", "20 seconds", "60 seconds", "120 seconds"}, "20 seconds", 2,
         [](const OrviaConfig& c) { return seconds(c.policy.networkPauseAfter); }, 60},
        {"networkWaitMax", {"15 minutes", "30 minutes", "1 hour", "2 hours"}, "30 minutes", 2,
         [](const OrviaConfig& c) { return seconds(c.policy.networkWaitMax); }, 3600},
    };
    std::size_t sent = 0;
    for (const auto& c : cases) {
        // Each picker lives on whichever pane has a combo of that name: the temperature pane if it
        // has one, otherwise the sleep pane.
        QWidget* pane = temperature->findChild<QComboBox*>(c.name) ? static_cast<QWidget*>(temperature.get())
                                                                    : static_cast<QWidget*>(sleepPane.get());
        auto* picker = child<QComboBox>(*pane, c.name);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(choices(*picker), c.labels) << c.name;
        EXPECT_EQ(picker->currentText().toStdString(), c.shownByDefault) << c.name;
        // Emitting activated stands for a user's choice. Setting the index alone would not emit
        // it.
        picker->activated(c.choose);
        EXPECT_EQ(c.stored(model->config()), c.expected) << c.name;
        ASSERT_TRUE(waitForEdits(++sent)) << c.name;
        // The daemon's config must match the model's after the edit arrives.
        EXPECT_EQ(c.stored(daemon->config()), c.expected) << c.name;
        EXPECT_EQ(picker->currentIndex(), c.choose) << c.name;
    }
    // Choosing the option already shown still writes it.
    child<QComboBox>(*sleepPane, "networkWaitMax")->activated(2);
    EXPECT_TRUE(waitForEdits(++sent));
}

// minuteOptions pairs each minute count with a label and a value in seconds. 60 becomes "1 hour"
// and 3600, and 120 becomes "2 hours" and 7200.
TEST_F(PolicyPanesTest, MinuteOptionsLabelHoursAndStoreSeconds) {
    const auto options = minuteOptions({30, 60, 120});
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0], (MinuteOption{30, "30 minutes", 1800}));
    EXPECT_EQ(options[1], (MinuteOption{60, "1 hour", 3600}));
    EXPECT_EQ(options[2], (MinuteOption{120, "2 hours", 7200}));
}

// A critical thermal limit and a grace of 0 match no offered choice, so both combos show index -1.
// Picking index 1 then stores 300 seconds.
TEST_F(PolicyPanesTest, ValuesNotOfferedSelectNothing) {
    OrviaConfig config;
    config.policy.maxThermal = ThermalLevel::critical;
    config.policy.permissionGrace = 0;
    serve(config);
    auto temperature = open<TemperaturePane>();
    auto sleepPane = open<SleepPane>();
    EXPECT_EQ(child<QComboBox>(*temperature, "maxThermal")->currentIndex(), -1);
    EXPECT_EQ(child<QComboBox>(*sleepPane, "permissionGrace")->currentIndex(), -1);
    child<QComboBox>(*sleepPane, "permissionGrace")->activated(1);
    EXPECT_EQ(model->config().policy.permissionGrace, 300);
    // Only the grace at the machine changes, not the phone's wait.
    EXPECT_EQ(model->config().remote.approvalTimeout, OrviaConfig().remote.approvalTimeout);
}

// deferOSUpdates stays checked but disabled while the helper is not known to be installed.
TEST_F(PolicyPanesTest, UpdatesSwitchNeedsTheHelper) {
    OrviaConfig config;
    config.policy.deferOSUpdates = true;

    // Service down, no unit file: disabled, still showing the stored value.
    serveNothing(config);
    {
        auto pane = open<SleepPane>();
        auto* defer = child<QCheckBox>(*pane, "deferOSUpdates");
        EXPECT_FALSE(defer->isEnabled());
        EXPECT_TRUE(defer->isChecked());
        EXPECT_EQ(textOf(*pane, "deferOSUpdatesDetail"), "Requires the lid-closed helper.");
    }

    // The service's word counts over the local file.
    DaemonStatus status = statusWith({});
    status.helperInstalled = true;
    serve(config, status);
    auto pane = open<SleepPane>();
    auto* defer = child<QCheckBox>(*pane, "deferOSUpdates");
    EXPECT_TRUE(defer->isEnabled());
    EXPECT_EQ(textOf(*pane, "deferOSUpdatesDetail"), "Automatic installs resume as soon as agents finish.");
    // Clicking unchecks the stored true, which the model reflects at once and which sends one
    // edit.
    defer->click();
    EXPECT_FALSE(model->config().policy.deferOSUpdates);
    EXPECT_TRUE(waitForEdits(1));
}

} // namespace
} // namespace orvia::testing
