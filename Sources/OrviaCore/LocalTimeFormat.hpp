#pragma once

// Times as the user reads them: in the user's time locale and ICU's default
// time zone. Without a time locale chosen, ICU's default locale (which
// follows the language of messages, and which tests may pin).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "OrviaCore/ISODate.hpp"

namespace orvia {

/// One date formatter, made once and used for many dates on one thread.
/// Formatting never fails; a formatter the locale data cannot make gives "".
class LocalTimeFormat {
public:
    /// A fixed pattern such as "HH:mm" or "EEE HH:mm"; names and digits come
    /// from the locale.
    static LocalTimeFormat withPattern(std::string_view pattern);
    /// The locale's short time style (for example "9:41 PM" or "21:41").
    static LocalTimeFormat shortStyle();
    /// The locale's medium time style, with seconds.
    static LocalTimeFormat mediumStyle();
    /// The locale's own pattern for a skeleton such as "EEEjmm" (weekday,
    /// hour in the locale's 12- or 24-hour clock, minutes).
    static LocalTimeFormat withSkeleton(std::string_view skeleton);

    /// Makes the formatters made afterwards write in the locale named by a
    /// POSIX locale value such as "de_DE.UTF-8" ("C" and "POSIX" read as
    /// ICU's "en_US_POSIX"); nothing: ICU's default locale again. Programs
    /// call it once at start, before their threads, with `timeLocaleSetting`.
    static void useTimeLocale(const std::optional<std::string>& posixName);
    /// The time locale as the C library takes it from the environment:
    /// LC_ALL, else LC_TIME, else LANG, the first one set and not empty.
    static std::optional<std::string> timeLocaleSetting();

    std::string format(Date date) const;

    /// The minute of the day (0 to 1439) that `date` reads as on this
    /// formatter's clock; nothing where its zone is off by part of a minute
    /// (some zones' old local mean times) or there is no formatter. A
    /// pattern of hours and minutes alone formats alike every date of one
    /// minute of the day, so callers may format each such minute once.
    std::optional<int> minuteOfDay(Date date) const;

    /// One-off helpers, each making its own formatter.
    static std::string shortTime(Date date);
    static std::string mediumTime(Date date);
    static std::string pattern(Date date, std::string_view pattern);

    LocalTimeFormat(LocalTimeFormat&&) noexcept;
    LocalTimeFormat& operator=(LocalTimeFormat&&) noexcept;
    ~LocalTimeFormat();

private:
    struct Impl;
    explicit LocalTimeFormat(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace orvia
