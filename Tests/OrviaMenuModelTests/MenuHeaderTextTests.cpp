/*
 * Pins the menu header's text to the service status and the configuration. Each test builds a
 * DaemonStatus with statusWith, then changes the fields that matter. The header is a subtitle, an
 * on/off switch state and four tiles. The tiles always come in this order: power [0], heat [1],
 * lid [2] and network [3]. The lid tile's help must equal what lidHelp returns for the same
 * status.
 */
#include <gtest/gtest.h>

#include "OrviaMenuModel/MenuHeaderText.hpp"
#include "OrviaMenuModelTests/ModelFixture.hpp"

namespace orvia::testing {
namespace {

using Tile = MenuHeaderText::Tile;

TEST(MenuHeaderText, Subtitle) {
    // Enabled and awake with only idle runs, so the subtitle reports staying awake rather than no
    // agents.
    DaemonStatus staying = statusWith({RunStatus::idle}, true, true);
    DaemonStatus unheld = statusWith({RunStatus::working}, true, true);
    // An awake hold with an empty first field and a reason makes the subtitle quote that reason
    // after the colon.
    unheld.awakeHold = AwakeHold{{}, "logind gave no idle or sleep lock"};
    DaemonStatus unheldOff = unheld;
    // The same failed hold while switched off, to show the off text wins over the failure message.
    unheldOff.enabled = false;
    // Each case is name, reachable, optional status and expected text. Being unreachable gives
    // "Not running" even when a status is present. Idle runs are not counted, and the counts
    // always read working, needs you, paused, whatever the order of the runs.
    const std::vector<std::tuple<const char*, bool, std::optional<DaemonStatus>, std::string>> cases = {
        {"unreachable", false, statusWith({RunStatus::working}), "Not running"},
        {"no status", true, std::nullopt, "Not running"},
        {"switched off with runs", true, statusWith({RunStatus::working}, false),
         "Off \u00B7 Computer sleeps normally"},
        {"mixed", true, statusWith({RunStatus::working, RunStatus::waiting, RunStatus::idle, RunStatus::working}),
         "2 working \u00B7 1 needs you"},
        {"all three", true, statusWith({RunStatus::paused, RunStatus::waiting, RunStatus::working}),
         "1 working \u00B7 1 needs you \u00B7 1 paused"},
        {"only idle", true, statusWith({RunStatus::idle}), "No agents \u00B7 Computer sleeps normally"},
        {"only idle, held awake", true, staying, "Staying awake"},
        {"nothing holds it", true, unheld, "Orvia can't keep this computer awake: logind gave no idle or sleep lock"},
        {"nothing holds it, switched off", true, unheldOff, "Off \u00B7 Computer sleeps normally"},
    };
    for (const auto& [name, reachable, status, text] : cases)
        EXPECT_EQ(MenuHeaderText::subtitle(reachable, status), text) << name;
}

// The service's enabled flag decides when a status exists, and the configuration's policy decides
// only without one.
TEST(MenuHeaderText, SwitchShowsTheServiceElseTheConfiguration) {
    OrviaConfig off;
    off.policy.enabled = false;
    EXPECT_TRUE(MenuHeaderText::switchIsOn(statusWith({}, true), off));
    EXPECT_FALSE(MenuHeaderText::switchIsOn(statusWith({}, false), OrviaConfig()));
    // With no status the switch falls back to the configuration, which is off here.
    EXPECT_FALSE(MenuHeaderText::switchIsOn(std::nullopt, off));
}

// The power tile's glyph buckets and its red tint depend on the battery percent and the configured
// floor.
TEST(MenuHeaderText, PowerTile) {
    OrviaConfig config;
    // With a floor of 25, the cases expect red at 25% and below and no tint from 26%.
    config.policy.batteryFloorPercent = 25;
    struct Case {
        PowerSource source;
        std::optional<int64_t> percent;
        Tile tile;
    };
    // Glyphs change between 12 and 13, 37 and 38, 62 and 63, and 87 and 88, matching rounding to
    // the nearest quarter. An unknown source is shown like the adapter, and a missing percent
    // shows a plug titled "Power" on either source.
    const std::vector<Case> cases = {
        {PowerSource::battery, 12, {"battery.0percent", "12%", Tint::red, "On battery"}},
        {PowerSource::battery, 13, {"battery.25percent", "13%", Tint::red, "On battery"}},
        {PowerSource::battery, 25, {"battery.25percent", "25%", Tint::red, "On battery"}},
        {PowerSource::battery, 26, {"battery.25percent", "26%", Tint::none, "On battery"}},
        {PowerSource::battery, 37, {"battery.25percent", "37%", Tint::none, "On battery"}},
        {PowerSource::battery, 38, {"battery.50percent", "38%", Tint::none, "On battery"}},
        {PowerSource::battery, 63, {"battery.75percent", "63%", Tint::none, "On battery"}},
        {PowerSource::battery, 88, {"battery.100percent", "88%", Tint::none, "On battery"}},
        {PowerSource::battery, std::nullopt, {"powerplug", "Power", Tint::none, "On battery"}},
        {PowerSource::ac, 10, {"battery.100percent.bolt", "10%", Tint::none, "On power adapter"}},
        {PowerSource::unknown, 5, {"battery.100percent.bolt", "5%", Tint::none, "On power adapter"}},
        {PowerSource::ac, std::nullopt, {"powerplug", "Power", Tint::none, "On power adapter"}},
    };
    for (const auto& c : cases) {
        DaemonStatus status = statusWith({});
        status.system.powerSource = c.source;
        status.system.batteryPercent = c.percent;
        EXPECT_EQ(MenuHeaderText::tiles(status, config)[0], c.tile) << c.tile.title << " " << c.tile.help;
    }
}

TEST(MenuHeaderText, HeatAndNetworkTiles) {
    // Only nominal is untinted. Fair is orange, and serious and critical are both red.
    const std::vector<std::pair<ThermalLevel, Tile>> heat = {
        {ThermalLevel::nominal, {"thermometer.medium", "Cool", Tint::none, "Thermal pressure"}},
        {ThermalLevel::fair, {"thermometer.medium", "Warm", Tint::orange, "Thermal pressure"}},
        {ThermalLevel::serious, {"thermometer.medium", "Hot", Tint::red, "Thermal pressure"}},
        {ThermalLevel::critical, {"thermometer.medium", "Critical", Tint::red, "Thermal pressure"}},
    };
    for (const auto& [level, tile] : heat) {
        DaemonStatus status = statusWith({});
        status.system.thermal = level;
        EXPECT_EQ(MenuHeaderText::tiles(status, OrviaConfig())[1], tile) << tile.title;
    }
    // Only networkReachable differs between these two statuses, so it alone switches the network
    // tile between Offline and Online.
    DaemonStatus offline = statusWith({});
    offline.system.networkReachable = false;
    EXPECT_EQ(MenuHeaderText::tiles(offline, OrviaConfig())[3], (Tile{"wifi.slash", "Offline", Tint::red, "Network"}));
    EXPECT_EQ(MenuHeaderText::tiles(statusWith({}), OrviaConfig())[3], (Tile{"wifi", "Online", Tint::none, "Network"}));
}

TEST(MenuHeaderText, LidTileAndHelp) {
    // The sentence that follows the plan's reasons whenever the computer is held awake but the lid
    // would still sleep it.
    const std::string tail = "\n\nClosing the lid will sleep the computer: ";
    struct Case {
        const char* name;
        bool awake;
        bool lidSafe;
        bool helper;
        PowerSource source;
        std::vector<std::string> reasons;
        std::string symbol;
        std::string title;
        Tint tint;
        std::string help;
    };
    // Each case is flags, then the expected symbol, title, tint and help. Reasons are joined by
    // newlines, and no reasons gives the "Nothing is holding" line. A missing helper is named
    // before being on battery, and being on battery before a helper that isn't responding.
    const std::vector<Case> cases = {
        {"awake, helper not responding", true, false, true, PowerSource::ac, {"2 agents working", "stay awake"},
         "laptopcomputer.slash", "Lid sleeps", Tint::orange,
         "2 agents working\nstay awake" + tail + "the helper isn't responding."},
        {"awake on battery", true, false, true, PowerSource::battery, {"1 agent working"}, "laptopcomputer.slash",
         "Lid sleeps", Tint::orange, "1 agent working" + tail + "you're on battery and Lid Closed on Battery is off."},
        {"awake without helper", true, false, false, PowerSource::battery, {}, "laptopcomputer.slash", "Lid sleeps",
         Tint::orange, "Nothing is holding the computer awake." + tail + "the lid-closed helper isn't installed."},
        {"lid-safe", true, true, true, PowerSource::ac, {"1 agent working"}, "laptopcomputer", "Lid-safe", Tint::none,
         "1 agent working"},
        {"lid-safe, held for the phone", true, true, true, PowerSource::ac, {"phone approval d8cb931a54 pending"},
         "laptopcomputer", "Lid-safe", Tint::none, "An agent waiting for your answer on the phone"},
        {"lid-safe without reasons", false, true, true, PowerSource::ac, {}, "laptopcomputer", "Lid-safe", Tint::none,
         "Nothing is holding the computer awake."},
        {"can sleep", false, false, false, PowerSource::battery, {}, "moon", "Can sleep", Tint::none,
         "Nothing is holding the computer awake."},
    };
    for (const auto& c : cases) {
        // The third argument sets plan.preventIdleSleep, which is what "awake" means in these
        // cases.
        DaemonStatus status = statusWith({}, true, c.awake);
        status.plan.disableLidSleep = c.lidSafe;
        status.plan.reasons = c.reasons;
        status.helperInstalled = c.helper;
        status.system.powerSource = c.source;
        EXPECT_EQ(MenuHeaderText::tiles(status, OrviaConfig())[2], (Tile{c.symbol, c.title, c.tint, c.help})) << c.name;
        EXPECT_EQ(MenuHeaderText::lidHelp(status), c.help) << c.name;
    }

    // The helper answers, on the power adapter, yet holds no lid lock: the
    // system refused it.
    DaemonStatus refused = statusWith({}, true, true);
    refused.plan.reasons = {"1 agent working"};
    refused.helperInstalled = true;
    refused.system.helperAvailable = true;
    refused.system.powerSource = PowerSource::ac;
    EXPECT_EQ(MenuHeaderText::tiles(refused, OrviaConfig())[2],
              (Tile{"laptopcomputer.slash", "Lid sleeps", Tint::orange,
                    "1 agent working" + tail + "the system refused the helper's lid lock."}));
}

} // namespace
} // namespace orvia::testing
