#pragma once

// Pins ICU's default time zone and locale for one test and puts the previous
// ones back afterwards, so local times read the same on every machine; a time
// locale a test chooses is dropped afterwards.

#include <gtest/gtest.h>

#include <memory>

#include <unicode/locid.h>

#include "OrviaCore/LocalTimeFormat.hpp"
#include <unicode/timezone.h>

namespace orvia::testing {

class LocalTimeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        savedZone_.reset(icu::TimeZone::createDefault());
        savedLocale_ = icu::Locale::getDefault();
        // Berlin is an hour ahead of UTC in winter, so a formatter that
        // ignored the zone would show.
        pin("Europe/Berlin", "en_US");
    }

    void TearDown() override {
        LocalTimeFormat::useTimeLocale(std::nullopt);
        icu::TimeZone::adoptDefault(savedZone_.release());
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(savedLocale_, status);
    }

    static void pin(const char* zone, const char* locale) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        ASSERT_TRUE(U_SUCCESS(status));
    }

private:
    std::unique_ptr<icu::TimeZone> savedZone_;
    icu::Locale savedLocale_;
};

} // namespace orvia::testing
