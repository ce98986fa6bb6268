/*
 * Checks how PolicySettings converts to and from JSON and how sanitized() clamps its fields. The
 * default-constructed value, defaults() and a JSON round trip are all compared with one fixed JSON
 * text. Decoding then needs every key and keeps values that are out of range, while
 * OrviaJSON::decode with a base value fills in only the keys that are missing. sanitized() is
 * checked one field at a time through a helper: it changes one field of the defaults, expects only
 * that field to move, expects the receiver to stay as it was, and expects sanitizing the result
 * again to change nothing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "OrviaCore/PolicySettings.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

// The JSON form of a default-constructed PolicySettings. The raw string pieces join into one
// object, and each of its keys is used below as a key that decoding requires.
const char* const kDefaultsJSON =
    R"({"enabled":true,"batteryFloorPercent":25,"lidClosedOnBattery":false,"maxThermal":2,"thermalResumeAt":1,)"
    R"("thermalSleepAfter":600,"permissionGrace":300,"networkPauseAfter":20,"networkWaitMax":1800,)"
    R"("stuckAfter":1200,"stuckRepeatThreshold":5,"staleAfter":1200,"staleAfterInFlight":7200,)"
    R"("deferOSUpdates":true,"awayAfterIdle":120})";

} // namespace

TEST(PolicySettings, DefaultsAndJSONForm) {
    EXPECT_EQ(toJSON(PolicySettings()), Json::parse(kDefaultsJSON));
    EXPECT_EQ(PolicySettings::defaults(), PolicySettings());
    EXPECT_EQ(roundTrip(PolicySettings::defaults()), PolicySettings());

    // Every key is required in the record itself; no default fills a gap.
    const Json defaults = Json::parse(kDefaultsJSON);
    std::vector<std::string> keys;
    // The key names are collected first so that each one can be removed, and then set to null, in
    // its own decode attempt.
    for (const auto& [key, value] : defaults.items()) keys.push_back(key);
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        // A missing key and an explicit null must both fail; a null is not read as "use the
        // default".
        EXPECT_THROW(fromJSON<PolicySettings>(without(defaults, key)), JSONError);
        EXPECT_THROW(fromJSON<PolicySettings>(withNull(defaults, key)), JSONError);
    }

    Json badThermal = defaults;
    // A thermal level of 4 is refused outright. This is unlike the out-of-range numbers in
    // DecodingDoesNotSanitize, which decode just as written.
    badThermal["maxThermal"] = 4;
    EXPECT_THROW(fromJSON<PolicySettings>(badThermal), JSONError);
    Json fractional = defaults;
    // An integer field refuses a fractional number instead of rounding or cutting it.
    fractional["stuckRepeatThreshold"] = 5.5;
    EXPECT_THROW(fromJSON<PolicySettings>(fractional), JSONError);
}

TEST(PolicySettings, MissingKeyFilledOnlyOverDefaults) {
    Json document = without(Json::parse(kDefaultsJSON), "awayAfterIdle");
    document["staleAfter"] = 99;
    const std::string text = document.dump();
    // With no base value, the missing awayAfterIdle key makes decoding throw.
    EXPECT_THROW(OrviaJSON::decode<PolicySettings>(text), JSONError);
    // With defaults() as the base, the missing key takes the base's 120, while the key that is
    // present keeps the document's 99. The base only fills gaps and never overrides what the
    // document says.
    PolicySettings loaded = OrviaJSON::decode(text, PolicySettings::defaults());
    EXPECT_EQ(loaded.awayAfterIdle, 120);
    EXPECT_EQ(loaded.staleAfter, 99);
}

// Decoding keeps values that sanitized() would change: a battery floor of 0 (sanitized gives 5), a
// max thermal of raw 0, read as nominal (sanitized raises it to fair), and a grace of -5
// (sanitized gives 0).
TEST(PolicySettings, DecodingDoesNotSanitize) {
    Json document = Json::parse(kDefaultsJSON);
    document["batteryFloorPercent"] = 0;
    document["maxThermal"] = 0;
    document["permissionGrace"] = -5;
    auto settings = fromJSON<PolicySettings>(document);
    EXPECT_EQ(settings.batteryFloorPercent, 0);
    EXPECT_EQ(settings.maxThermal, ThermalLevel::nominal);
    EXPECT_EQ(settings.permissionGrace, -5);
}

namespace {

// Sanitizes the defaults with one field changed; the result must hold that
// field's expected value, every other field unchanged, and sanitize to itself.
template <class T>
void expectSanitized(T PolicySettings::*field, T input, T expected) {
    // Starting from the defaults means only the named field differs from a default-constructed
    // value, so comparing with `wanted` checks that no other field moved.
    PolicySettings settings;
    settings.*field = input;
    const PolicySettings original = settings;
    PolicySettings wanted;
    wanted.*field = expected;
    PolicySettings result = settings.sanitized();
    EXPECT_EQ(result, wanted);
    EXPECT_EQ(settings, original); // the receiver is left alone
    // Sanitizing a second time must give the same result as sanitizing once.
    EXPECT_EQ(result.sanitized(), result);
}

} // namespace

TEST(PolicySettings, SanitizedClampsNumbers) {
    struct IntegerCase {
        int64_t PolicySettings::*field;
        int64_t input;
        int64_t expected;
    };
    // batteryFloorPercent is clamped to 5..90 and stuckRepeatThreshold is raised to at least 2.
    // For example, 100 becomes 90, and INT64_MIN becomes 5 with no overflow on the way.
    const IntegerCase integers[] = {
        {&PolicySettings::batteryFloorPercent, 0, 5},
        {&PolicySettings::batteryFloorPercent, 100, 90},
        {&PolicySettings::batteryFloorPercent, INT64_MIN, 5},
        {&PolicySettings::batteryFloorPercent, 25, 25},
        {&PolicySettings::batteryFloorPercent, 90, 90},
        {&PolicySettings::stuckRepeatThreshold, 1, 2},
        {&PolicySettings::stuckRepeatThreshold, 0, 2},
        {&PolicySettings::stuckRepeatThreshold, -3, 2},
        {&PolicySettings::stuckRepeatThreshold, 7, 7},
    };
    for (const auto& c : integers) {
        SCOPED_TRACE(c.input);
        expectSanitized(c.field, c.input, c.expected);
    }

    struct DurationCase {
        TimeInterval PolicySettings::*field;
        TimeInterval input;
        TimeInterval expected;
    };
    // thermalSleepAfter is clamped to 60..3600 seconds and keeps any fraction inside that range:
    // 60.5 stays 60.5, while 59.5 becomes 60 and 3600.5 becomes 3600. permissionGrace has only a
    // floor of 0.
    const DurationCase durations[] = {
        {&PolicySettings::thermalSleepAfter, 0, 60},
        {&PolicySettings::thermalSleepAfter, 59.5, 60},
        {&PolicySettings::thermalSleepAfter, 60.5, 60.5},
        {&PolicySettings::thermalSleepAfter, 10000, 3600},
        {&PolicySettings::thermalSleepAfter, 3600.5, 3600},
        {&PolicySettings::permissionGrace, -5, 0},
        {&PolicySettings::permissionGrace, 0.5, 0.5},
        // Not bounded at all.
        {&PolicySettings::networkPauseAfter, 0, 0},
        {&PolicySettings::networkWaitMax, -1, -1},
        {&PolicySettings::stuckAfter, -10, -10},
        {&PolicySettings::staleAfter, 0, 0},
        {&PolicySettings::staleAfterInFlight, 1e12, 1e12},
        {&PolicySettings::awayAfterIdle, -3, -3},
    };
    for (const auto& c : durations) {
        SCOPED_TRACE(c.input);
        expectSanitized(c.field, c.input, c.expected);
    }

    // The three boolean fields pass through sanitized() unchanged for both values.
    for (bool value : {false, true}) {
        expectSanitized(&PolicySettings::enabled, value, value);
        expectSanitized(&PolicySettings::lidClosedOnBattery, value, value);
        expectSanitized(&PolicySettings::deferOSUpdates, value, value);
    }
}

TEST(PolicySettings, SanitizedThermalLevels) {
    using T = ThermalLevel;
    struct Case {
        T max, resume, expectedMax, expectedResume;
    };
    // The cases show that maxThermal is raised to at least fair. When thermalResumeAt is not below
    // the (possibly raised) max, it drops to one level below that max. For example,
    // critical/critical gives critical/serious, and nominal/serious first raises the max to fair
    // and then drops resume to nominal. A resume level already below the max is kept.
    const Case cases[] = {
        {T::nominal, T::serious, T::fair, T::nominal},
        {T::nominal, T::nominal, T::fair, T::nominal},
        {T::critical, T::critical, T::critical, T::serious},
        {T::fair, T::fair, T::fair, T::nominal},
        {T::fair, T::critical, T::fair, T::nominal},
        {T::serious, T::nominal, T::serious, T::nominal},
        {T::critical, T::fair, T::critical, T::fair},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(rawValue(c.max)) + "/" + std::to_string(rawValue(c.resume)));
        PolicySettings settings;
        settings.maxThermal = c.max;
        settings.thermalResumeAt = c.resume;
        PolicySettings result = settings.sanitized();
        EXPECT_EQ(result.maxThermal, c.expectedMax);
        EXPECT_EQ(result.thermalResumeAt, c.expectedResume);
        EXPECT_EQ(result.sanitized(), result);
    }
}

TEST(PolicySettings, NegativeZeroGraceBecomesZero) {
    PolicySettings settings;
    // -0.0 compares equal to 0, so signbit is the only way to see that the sign was cleared. The
    // JSON check confirms that "0.0" is written rather than "-0.0".
    settings.permissionGrace = -0.0;
    EXPECT_FALSE(std::signbit(settings.sanitized().permissionGrace));
    EXPECT_EQ(toJSON(settings.sanitized())["permissionGrace"].dump(), "0.0");
}
