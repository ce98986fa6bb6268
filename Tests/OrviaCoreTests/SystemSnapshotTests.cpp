#include <gtest/gtest.h>

#include "OrviaCore/PowerPlan.hpp"
#include "OrviaCore/SystemSnapshot.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

TEST(ThermalLevel, NumbersLabelsAndOrder) {
    struct Case {
        int64_t raw;
        ThermalLevel level;
        const char* label;
    };
    const Case cases[] = {
        {0, ThermalLevel::nominal, "cool"},
        {1, ThermalLevel::fair, "warm"},
        {2, ThermalLevel::serious, "hot"},
        {3, ThermalLevel::critical, "critical"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(thermalLevelFromRawValue(c.raw), c.level);
        EXPECT_EQ(label(c.level), c.label);
        EXPECT_EQ(toJSON(c.level), Json(c.raw));
        EXPECT_EQ(fromJSON<ThermalLevel>(Json(c.raw)), c.level);
        EXPECT_EQ(allThermalLevels[static_cast<size_t>(c.raw)], c.level);
    }
    EXPECT_LT(ThermalLevel::nominal, ThermalLevel::fair);
    EXPECT_LT(ThermalLevel::fair, ThermalLevel::serious);
    EXPECT_LT(ThermalLevel::serious, ThermalLevel::critical);
    for (int64_t raw : {int64_t{-1}, int64_t{4}, INT64_MIN}) EXPECT_FALSE(thermalLevelFromRawValue(raw));
    for (const char* text : {"4", "-1", "\"serious\"", "\"2\"", "1.5", "null", "1e30"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(fromJSON<ThermalLevel>(Json::parse(text)), JSONError);
    }
}

TEST(PowerSource, Texts) {
    for (auto source : {PowerSource::ac, PowerSource::battery, PowerSource::unknown})
        EXPECT_EQ(fromJSON<PowerSource>(toJSON(source)), source);
    EXPECT_EQ(toJSON(PowerSource::ac), Json("ac"));
    EXPECT_EQ(enumFromRawValue<PowerSource>("battery"), PowerSource::battery);
    EXPECT_FALSE(enumFromRawValue<PowerSource>("AC"));
    EXPECT_THROW(fromJSON<PowerSource>(Json("mains")), JSONError);
}

TEST(SystemSnapshot, UnknownReading) {
    const SystemSnapshot unknown = SystemSnapshot::unknown();
    EXPECT_EQ(toJSON(unknown), Json::parse(R"({"powerSource":"unknown","thermal":0,"lidClosed":false,)"
                                           R"("screenLocked":false,"userIdleSeconds":0,"networkReachable":true,)"
                                           R"("helperAvailable":false,"osUpdatePending":false})"));
    EXPECT_FALSE(unknown.onBattery());
    EXPECT_FALSE(unknown.userAway(120));
    EXPECT_EQ(roundTrip(unknown), unknown);
}

TEST(SystemSnapshot, UserAwayAndBattery) {
    struct Case {
        const char* name;
        bool lidClosed;
        bool screenLocked;
        double idle;
        double threshold;
        bool away;
    };
    const Case cases[] = {
        {"lid closed at 0 idle", true, false, 0, 120, true},
        {"screen locked", false, true, 0, 120, true},
        {"idle equal to threshold", false, false, 120, 120, true},
        {"one second under", false, false, 119, 120, false},
        {"threshold 0", false, false, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemSnapshot snapshot;
        snapshot.lidClosed = c.lidClosed;
        snapshot.screenLocked = c.screenLocked;
        snapshot.userIdleSeconds = c.idle;
        EXPECT_EQ(snapshot.userAway(c.threshold), c.away);
    }
    for (auto [source, onBattery] : {std::pair{PowerSource::ac, false}, std::pair{PowerSource::unknown, false},
                                     std::pair{PowerSource::battery, true}}) {
        SystemSnapshot snapshot;
        snapshot.powerSource = source;
        EXPECT_EQ(snapshot.onBattery(), onBattery) << rawValue(source);
    }
}

TEST(SystemSnapshot, JSONForm) {
    SystemSnapshot snapshot{PowerSource::battery, 42, ThermalLevel::serious, true, true, 301.5, false, true, true};
    EXPECT_EQ(roundTrip(snapshot), snapshot);
    Json encoded = toJSON(snapshot);
    EXPECT_EQ(encoded["batteryPercent"], 42);
    EXPECT_EQ(encoded["thermal"], 2);

    expectEveryKeyRequired<SystemSnapshot>(encoded, {"powerSource", "thermal", "lidClosed", "screenLocked",
                                                     "userIdleSeconds", "networkReachable", "helperAvailable",
                                                     "osUpdatePending"});
    SystemSnapshot noBattery = snapshot;
    noBattery.batteryPercent.reset();
    EXPECT_EQ(fromJSON<SystemSnapshot>(withNull(encoded, "batteryPercent")), noBattery);
    EXPECT_EQ(fromJSON<SystemSnapshot>(without(encoded, "batteryPercent")), noBattery);
    EXPECT_NE(noBattery, snapshot);

    Json badThermal = encoded;
    badThermal["thermal"] = 4;
    EXPECT_THROW(fromJSON<SystemSnapshot>(badThermal), JSONError);
    Json badSource = encoded;
    badSource["powerSource"] = "Battery";
    EXPECT_THROW(fromJSON<SystemSnapshot>(badSource), JSONError);
}

TEST(PowerPlan, HoldsAnything) {
    struct Case {
        PowerPlan plan;
        bool holds;
    };
    const Case cases[] = {
        {PowerPlan::released(), false},
        {PowerPlan{false, false, false, {"claude:s1 working"}}, false},
        {PowerPlan{true, false, false, {}}, true},
        {PowerPlan{false, true, false, {}}, true},
        {PowerPlan{false, false, true, {}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(OrviaJSON::encode(c.plan, false));
        EXPECT_EQ(c.plan.holdsAnything(), c.holds);
    }
    EXPECT_EQ(PowerPlan::released(), (PowerPlan{false, false, false, {}}));
    EXPECT_NE((PowerPlan{true, false, false, {"a", "b"}}), (PowerPlan{true, false, false, {"b", "a"}}));
}

TEST(PowerPlan, JSONForm) {
    PowerPlan plan{true, true, false, {"claude:s1 working", "stay awake"}};
    EXPECT_EQ(toJSON(plan), Json::parse(R"({"preventIdleSleep":true,"disableLidSleep":true,"deferOSUpdates":false,)"
                                        R"("reasons":["claude:s1 working","stay awake"]})"));
    EXPECT_EQ(roundTrip(plan), plan);
    EXPECT_EQ(toJSON(PowerPlan::released())["reasons"], Json::array());
    expectEveryKeyRequired<PowerPlan>(toJSON(plan), {"preventIdleSleep", "disableLidSleep", "deferOSUpdates", "reasons"});
}
