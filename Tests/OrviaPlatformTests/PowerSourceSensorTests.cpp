/*
 * Tests how PowerSourceSensor turns a power source list into a source and a battery percent; the
 * list is a set of JSON descriptions plus the type that provides power. It also tests how
 * SystemMonitor reads the shared fake power_supply trees, and how PowerSourceList::read folds the
 * machine's batteries into one internal-battery description.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "OrviaPlatform/PowerSourceSensor.hpp"
#include "OrviaPlatform/SystemMonitor.hpp"
#include "OrviaPlatformTests/FakeMachine.hpp"
#include "OrviaPlatformTests/PowerSupplyCases.hpp"

using namespace orvia;

namespace {

using Reading = std::pair<PowerSource, std::optional<int64_t>>;

// Each absent argument leaves its key out, so a case can model a description that lacks that
// field.
Json battery(std::optional<Json> current, std::optional<Json> maximum, std::optional<Json> state) {
    Json description{{"Type", "InternalBattery"}};
    if (current) description["Current Capacity"] = *current;
    if (maximum) description["Max Capacity"] = *maximum;
    if (state) description["Power Source State"] = *state;
    return description;
}

} // namespace

TEST(PowerSourceSensor, BatteryPercentRoundsHalvesAwayFromZeroWithoutClamping) {
    struct Case {
        std::optional<Json> current;
        std::optional<Json> maximum;
        std::optional<int64_t> percent;
    };
    // Percent is current times 100 over maximum, with halves rounded away from zero. So 49/98 is
    // exactly 50, 1/200 gives 1, 5/200 gives 3, 2/3 gives 67 and -1/200 gives -1. A missing or
    // non-integer maximum leaves current as it is, and a missing current reads as 0. A value of
    // 120 stays 120, and a maximum of zero or below gives no percent.
    const Case cases[] = {
        {49, 98, 50},
        {1, 3, 33},
        {1, 200, 1},
        {5, 200, 3},
        {2, 3, 67},
        {42, std::nullopt, 42},
        {42, "100", 42}, // a maximum that is no integer counts as missing
        {std::nullopt, 100, 0},
        {120, 100, 120},
        {-1, 200, -1},
        {50, 0, std::nullopt},
        {50, -5, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current.value_or("none").dump() + " of " + c.maximum.value_or("none").dump());
        PowerSourceList list{{battery(c.current, c.maximum, "Battery Power")}, "AC Power"};
        EXPECT_EQ(PowerSourceSensor::fromList(list), (Reading{PowerSource::battery, c.percent}));
    }
}

TEST(PowerSourceSensor, SourceFromTheBatteryStateOrTheProvidingType) {
    struct Case {
        const char* label;
        std::optional<PowerSourceList> list;
        Reading reading;
    };
    // With a battery, its state decides: the text Battery Power means battery, and anything else,
    // absent or not text, means ac. The first usable battery wins. Without a battery, the
    // providing type decides, and an empty type means ac. Entries that are not objects, lack a
    // text Type or are not InternalBattery are skipped.
    const Case cases[] = {
        {"no information", std::nullopt, {PowerSource::unknown, std::nullopt}},
        {"no sources, no providing type", PowerSourceList{}, {PowerSource::ac, std::nullopt}},
        {"no battery on mains",
         PowerSourceList{{Json{{"Type", "Mains"}}}, "AC Power"},
         {PowerSource::ac, std::nullopt}},
        {"no battery on a UPS", PowerSourceList{{}, "Battery Power"}, {PowerSource::battery, std::nullopt}},
        {"charging", PowerSourceList{{battery(80, 100, "AC Power")}, "Battery Power"}, {PowerSource::ac, 80}},
        {"no state", PowerSourceList{{battery(80, 100, std::nullopt)}, "Battery Power"}, {PowerSource::ac, 80}},
        {"state not text", PowerSourceList{{battery(80, 100, 1)}, "Battery Power"}, {PowerSource::ac, 80}},
        {"the first battery decides",
         PowerSourceList{{battery(10, 100, "Battery Power"), battery(90, 100, "AC Power")}, "AC Power"},
         {PowerSource::battery, 10}},
        {"unusable descriptions are skipped",
         PowerSourceList{{Json::object(), Json::array(), Json{{"Type", 3}}, Json{{"Capacity", 1}},
                          Json{{"Type", "Battery"}}, battery(30, 100, "Battery Power")},
                         "AC Power"},
         {PowerSource::battery, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(PowerSourceSensor::fromList(c.list), c.reading);
    }
}

// Every shared case goes through a full SystemMonitor sample built on the fake tree, so the
// service's reading must match the case's source and percent.
TEST(PowerSourceSensor, TheServiceReadsTheLinuxPowerSupplyTree) {
    for (const auto& c : powerSupplyCases()) {
        SCOPED_TRACE(c.label);
        FakeMachineTree tree;
        c.writeTo(tree);
        SystemMonitor monitor({tree.root(), nullptr, std::make_shared<NetworkSensor>(nullptr), [] { return false; }});
        const SystemSnapshot snapshot = monitor.sample(false, Date{});
        EXPECT_EQ(snapshot.powerSource, c.source);
        EXPECT_EQ(snapshot.batteryPercent, c.percent);
    }
}

TEST(PowerSourceSensor, ListDescribesTheBatteryAsTheSensorExpects) {
    // Every system battery joins the one internal battery, where the first one stands.
    FakeMachineTree tree;
    // BAT0 at 87 and BAT1 at 13 become 100 of 200, and with mains offline and BAT0 discharging
    // both the state and the providing type read Battery Power. The device-scope battery stays as
    // a bare Battery entry, which fromList skips.
    tree.write("sys/class/power_supply/BAT0", {{"type", "Battery"}, {"capacity", "87"}, {"status", "Discharging"}})
        .write("sys/class/power_supply/BAT1", {{"type", "Battery"}, {"capacity", "13"}, {"status", "Unknown"}})
        .write("sys/class/power_supply/hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}})
        .write("sys/class/power_supply/AC", {{"type", "Mains"}, {"online", "0"}});
    auto list = PowerSourceList::read(tree.root());
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (PowerSourceList{{Json{{"Type", "Mains"}},
                                       Json{{"Type", "InternalBattery"},
                                            {"Current Capacity", 100},
                                            {"Max Capacity", 200},
                                            {"Power Source State", "Battery Power"}},
                                       Json{{"Type", "Battery"}}},
                                      "Battery Power"}));
}
