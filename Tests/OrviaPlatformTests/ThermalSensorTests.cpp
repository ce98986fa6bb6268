#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "OrviaPlatform/ThermalSensor.hpp"
#include "OrviaPlatformTests/FakeMachine.hpp"

using namespace orvia;

TEST(ThermalSensor, StateNumbersOutsideTheFourLevelsCountAsSerious) {
    const std::vector<std::pair<int64_t, ThermalLevel>> cases{
        {0, ThermalLevel::nominal},  {1, ThermalLevel::fair},    {2, ThermalLevel::serious},
        {3, ThermalLevel::critical}, {7, ThermalLevel::serious}, {-1, ThermalLevel::serious},
    };
    for (const auto& [state, level] : cases) EXPECT_EQ(ThermalSensor::levelFromState(state), level) << state;
}

TEST(ThermalSensor, ZonesAgainstTheirTripPoints) {
    using Zone = std::map<std::string, std::string>;
    const Zone laptop{{"trip_point_0_type", "critical"}, {"trip_point_0_temp", "105000"},
                      {"trip_point_1_type", "hot"},      {"trip_point_1_temp", "98000"},
                      {"trip_point_2_type", "passive"},  {"trip_point_2_temp", "90000"},
                      {"trip_point_3_type", "active"},   {"trip_point_3_temp", "50000"}};
    auto at = [](Zone zone, const std::string& temp) {
        zone["temp"] = temp;
        return zone;
    };
    struct Case {
        const char* label;
        std::vector<Zone> zones; // none: no thermal folder at all
        ThermalLevel level;
    };
    const Case cases[] = {
        {"no thermal folder (virtual machine)", {}, ThermalLevel::nominal},
        {"a zone without trip points", {{{"temp", "120000"}}}, ThermalLevel::nominal},
        {"past an active trip only", {at(laptop, "79999")}, ThermalLevel::nominal},
        {"10 degrees below passive", {at(laptop, "80000")}, ThermalLevel::fair},
        {"just below passive", {at(laptop, "89999")}, ThermalLevel::fair},
        {"at passive", {at(laptop, "90000")}, ThermalLevel::serious},
        {"at hot", {at(laptop, "98000")}, ThermalLevel::critical},
        {"past critical", {at(laptop, "110000")}, ThermalLevel::critical},
        {"critical trip only",
         {{{"temp", "99000"}, {"trip_point_0_type", "critical"}, {"trip_point_0_temp", "99000"}}},
         ThermalLevel::critical},
        {"the hottest zone counts",
         {at(laptop, "40000"), at(laptop, "91000"), at(laptop, "85000")},
         ThermalLevel::serious},
        {"unused trips set at or below zero",
         {{{"temp", "45000"},
           {"trip_point_0_type", "passive"},
           {"trip_point_0_temp", "-32768000"},
           {"trip_point_1_type", "critical"},
           {"trip_point_1_temp", "0"}}},
         ThermalLevel::nominal},
        {"a zone whose temperature cannot be read", {at(laptop, "n/a"), at(laptop, "30000")}, ThermalLevel::nominal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeMachineTree tree;
        for (std::size_t index = 0; index < c.zones.size(); ++index) {
            tree.write("sys/class/thermal/thermal_zone" + std::to_string(index), c.zones[index]);
        }
        tree.write("sys/class/thermal/cooling_device0", {{"type", "Processor"}});
        EXPECT_EQ(ThermalSensor::level(tree.root()), c.level);
    }
}
