#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "OrviaCore/LocalTimeFormat.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"
#include "OrviaCoreTests/LocalTimeFixture.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

using LocalTimeFormatTest = LocalTimeFixture;

// 08:00:00 UTC on a Monday in winter: 09:00 in Berlin, 17:00 in Tokyo.
const Date kMorning = date("2026-03-02T08:00:00Z");

TEST_F(LocalTimeFormatTest, FollowsLocaleAndZone) {
    struct Case {
        const char* zone;
        const char* locale;
        const char* shortTime;
        const char* mediumTime;
        const char* weekdayTime;
    };
    // ICU puts a narrow no-break space (U+202F) before the day period.
    const Case cases[] = {
        {"Europe/Berlin", "en_US", "9:00\u202FAM", "9:00:00\u202FAM", "Mon 09:00"},
        {"Europe/Berlin", "de_DE", "09:00", "09:00:00", "Mo. 09:00"},
        {"Asia/Tokyo", "en_GB", "17:00", "17:00:00", "Mon 17:00"},
        {"UTC", "en_US", "8:00\u202FAM", "8:00:00\u202FAM", "Mon 08:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.locale);
        pin(c.zone, c.locale);
        EXPECT_EQ(LocalTimeFormat::shortTime(kMorning), c.shortTime);
        EXPECT_EQ(LocalTimeFormat::mediumTime(kMorning), c.mediumTime);
        EXPECT_EQ(LocalTimeFormat::pattern(kMorning, "EEE HH:mm"), c.weekdayTime);
    }
}

TEST_F(LocalTimeFormatTest, PatternIsTwentyFourHourWithSecondsDropped) {
    const LocalTimeFormat time = LocalTimeFormat::withPattern("HH:mm");
    EXPECT_EQ(time.format(date("2026-03-02T22:59:59Z") + std::chrono::milliseconds(999)), "23:59");
    EXPECT_EQ(time.format(date("2026-03-02T23:00:00Z")), "00:00");
    // Before 1970 too.
    EXPECT_EQ(time.format(date("1969-12-31T23:59:00Z")), "00:59");
}

// Reports format each minute of the day once: the minute must be the one the
// formatter shows, across daylight-saving changes and half-hour zones, and
// nothing where a zone is off by seconds.
TEST_F(LocalTimeFormatTest, MinuteOfDayIsTheMinuteTheFormatterShows) {
    struct Case {
        const char* zone;
        const char* around;
    };
    const Case cases[] = {
        {"Europe/Berlin", "2026-03-29T01:00:00Z"},        {"Europe/Berlin", "2026-10-25T01:00:00Z"},
        {"Asia/Kolkata", "2026-03-02T18:30:00Z"},         {"America/St_Johns", "2026-03-08T05:30:00Z"},
        {"Australia/Lord_Howe", "2026-04-04T15:00:00Z"}, {"UTC", "1969-12-31T23:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        pin(c.zone, "en_US");
        const LocalTimeFormat time = LocalTimeFormat::withPattern("HH:mm");
        for (auto at = date(c.around) - std::chrono::hours(13); at < date(c.around) + std::chrono::hours(13);
             at += std::chrono::seconds(7 * 60 + 13)) {
            auto minute = time.minuteOfDay(at);
            ASSERT_TRUE(minute) << formatISODate(at);
            char text[16];
            std::snprintf(text, sizeof text, "%02d:%02d", *minute / 60, *minute % 60);
            EXPECT_EQ(time.format(at), text) << formatISODate(at);
        }
    }
    // Liberia's clocks were 44 minutes 30 seconds behind until 1972.
    pin("Africa/Monrovia", "en_US");
    EXPECT_FALSE(LocalTimeFormat::withPattern("HH:mm").minuteOfDay(date("1960-06-01T12:00:00Z")));
    EXPECT_TRUE(LocalTimeFormat::withPattern("HH:mm").minuteOfDay(date("2026-06-01T12:00:00Z")));
}

TEST_F(LocalTimeFormatTest, TimeLocaleTakesOverFromTheDefault) {
    struct Case {
        std::optional<std::string> timeLocale;
        const char* shortTime;
        const char* weekdayTime;
    };
    // The default stays en_US (the language of messages); the time locale decides.
    const Case cases[] = {
        {"de_DE.UTF-8", "09:00", "Mo., 09:00"},
        {"en_GB.UTF-8@euro", "09:00", "Mon 09:00"},
        {"en_US.UTF-8", "9:00\u202FAM", "Mon 9:00\u202FAM"},
        {"C", "9:00\u202FAM", "Mon 9:00\u202FAM"},
        {std::nullopt, "9:00\u202FAM", "Mon 9:00\u202FAM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeLocale.value_or("none"));
        LocalTimeFormat::useTimeLocale(c.timeLocale);
        EXPECT_EQ(LocalTimeFormat::shortTime(kMorning), c.shortTime);
        EXPECT_EQ(LocalTimeFormat::withSkeleton("EEEjmm").format(kMorning), c.weekdayTime);
    }
}

TEST(LocalTimeSetting, IsTheOneTheCLibraryReads) {
    struct Case {
        const char* lcAll;
        const char* lcTime;
        const char* lang;
        std::optional<std::string> setting;
    };
    const Case cases[] = {
        {nullptr, "en_GB.UTF-8", "en_US.UTF-8", "en_GB.UTF-8"},
        {"de_DE.UTF-8", "en_GB.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"},
        {"", "", "en_US.UTF-8", "en_US.UTF-8"},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    const char* names[] = {"LC_ALL", "LC_TIME", "LANG"};
    std::optional<std::string> saved[3];
    for (int i = 0; i < 3; ++i)
        if (const char* value = std::getenv(names[i])) saved[i] = value;
    for (const auto& c : cases) {
        const char* values[] = {c.lcAll, c.lcTime, c.lang};
        for (int i = 0; i < 3; ++i) values[i] ? ::setenv(names[i], values[i], 1) : ::unsetenv(names[i]);
        EXPECT_EQ(LocalTimeFormat::timeLocaleSetting(), c.setting) << c.setting.value_or("none");
    }
    for (int i = 0; i < 3; ++i) saved[i] ? ::setenv(names[i], saved[i]->c_str(), 1) : ::unsetenv(names[i]);
}

TEST_F(LocalTimeFormatTest, UnknownLocaleStillFormats) {
    pin("Europe/Berlin", "zz_ZZ");
    EXPECT_EQ(LocalTimeFormat::pattern(kMorning, "HH:mm"), "09:00");
}

} // namespace
