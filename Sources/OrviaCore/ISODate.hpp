#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvia {

/// A point in time at full precision; only JSON drops the fraction.
using Date = std::chrono::system_clock::time_point;
/// Durations are seconds, as doubles.
using TimeInterval = double;

/// Seconds since 1970 as a double, and back.
double secondsSince1970(Date date);
Date dateFromSeconds(double seconds);

/// Seconds between two dates (later minus earlier), as a double; exact to the
/// nanosecond, and never wrapping even for the clock's extreme dates.
TimeInterval secondsBetween(Date earlier, Date later);

/// Seconds as whole minutes, cut toward zero. Settings may leave durations
/// unbounded, so values beyond the integer range are clamped, not converted;
/// not-a-number gives 0.
int64_t wholeMinutes(TimeInterval seconds);

/// `date` moved by `seconds`; very large offsets saturate rather than overflow.
Date addingSeconds(Date date, TimeInterval seconds);

/// "2026-01-02T03:04:05Z": UTC, whole seconds, the fraction dropped.
std::string formatISODate(Date date);

/// Reads exactly the form `formatISODate` writes; anything else (a fraction,
/// an offset, a missing "Z", an impossible day) gives nothing. A date beyond
/// the clock's range (about 1677 to 2262) reads as its first instant or its
/// last whole second, so that writing and reading it again changes nothing.
std::optional<Date> parseISODate(std::string_view text);

} // namespace orvia
