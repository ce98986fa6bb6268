#include <gtest/gtest.h>

#include "OrviaMenuModel/PaneText.hpp"
#include "OrviaMenuModel/SettingsPane.hpp"
#include "OrviaMenuModelTests/ModelFixture.hpp"

namespace orvia::testing {
namespace {

TEST(SettingsPanes, SearchKeepsMatchingPanesInTheirGroups) {
    using enum SettingsPane;
    using Groups = SettingsPanes::Groups;
    const Groups everything{{general, agents}, {battery, temperature, sleep}, {phone, helper}, {about}};
    const std::vector<std::pair<std::string, Groups>> cases = {
        {"", everything},
        {" \t ", everything},
        {"battery", {{battery}, {helper}}},
        {"WiFi", {{sleep}}},
        {"  wIfI\t", {{sleep}}},
        {"notifications", {{general}, {phone}}},
        {"sleep &", {{sleep}}},
        {"lid closed", {{helper}}},
        {"nothing like it", {}},
        {"wifi\n", {}},
    };
    for (const auto& [query, groups] : cases) EXPECT_EQ(SettingsPanes::filtered(query), groups) << query;
}

TEST(SettingsPanes, IdsTitlesAndImages) {
    EXPECT_EQ(SettingsPanes::all().size(), 8u);
    for (SettingsPane pane : SettingsPanes::all()) EXPECT_EQ(SettingsPanes::fromID(SettingsPanes::id(pane)), pane);
    EXPECT_EQ(SettingsPanes::fromID("Phone"), std::nullopt);
    EXPECT_EQ(SettingsPanes::title(SettingsPane::helper), "Lid Closed");
    EXPECT_EQ(SettingsPanes::systemImage(SettingsPane::helper), "lock.shield");
}

TEST(MinuteOptions, LabelsAndSeconds) {
    EXPECT_EQ(minuteOptions({30, 60, 120, 90, 5}),
              (std::vector<MinuteOption>{{30, "30 minutes", 1800},
                                         {60, "1 hour", 3600},
                                         {120, "2 hours", 7200},
                                         {90, "1 hours", 5400},
                                         {5, "5 minutes", 300}}));
}

TEST(PaneText, BatteryFloorFromTheSlider) {
    const std::vector<std::pair<double, int64_t>> cases = {
        {42, 40}, {43, 45}, {10, 10}, {12.5, 15}, {60, 60}, {57.49, 55},
    };
    for (const auto& [slider, floor] : cases) EXPECT_EQ(PaneText::batteryFloor(slider), floor) << slider;
}

TEST(PaneText, CurrentReadings) {
    DaemonStatus charging = statusWith({});
    charging.system.powerSource = PowerSource::ac;
    charging.system.batteryPercent = 80;
    DaemonStatus unknownSource = charging;
    unknownSource.system.powerSource = PowerSource::unknown;
    DaemonStatus onBattery = charging;
    onBattery.system.powerSource = PowerSource::battery;
    onBattery.system.thermal = ThermalLevel::serious;
    const std::vector<std::tuple<const char*, std::optional<DaemonStatus>, std::optional<std::string>>> cases = {
        {"no status", std::nullopt, std::nullopt},
        {"no battery", statusWith({}), std::nullopt},
        {"charger", charging, "80%, charging"},
        {"unknown source", unknownSource, "80%, charging"},
        {"battery", onBattery, "80%"},
    };
    for (const auto& [name, status, text] : cases) EXPECT_EQ(PaneText::currentBattery(status), text) << name;

    EXPECT_EQ(PaneText::currentTemperature(std::nullopt), std::nullopt);
    EXPECT_EQ(PaneText::currentTemperature(onBattery), "Hot");
    EXPECT_EQ(PaneText::currentTemperature(charging), "Cool");
}

} // namespace
} // namespace orvia::testing
