#include "OrviaCore/ISODate.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace orvia {

namespace {

using namespace std::chrono;

// The widest offset we let a date move by: about 290,000 years either way
// fits in the clock's nanosecond count, so clamp well inside it.
constexpr double kMaxOffsetSeconds = 9.0e9;

/// Appends `value` as printf's "%0<width>d" writes it: zero-padded to
/// `width` characters, a minus sign counted among them.
void appendPadded(std::string& text, int value, int width) {
    char digits[16];
    const long magnitude = value < 0 ? -static_cast<long>(value) : value;
    const char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    if (value < 0) {
        text += '-';
        --width;
    }
    const auto count = static_cast<int>(end - digits);
    if (count < width) text.append(static_cast<std::size_t>(width - count), '0');
    text.append(digits, static_cast<std::size_t>(count));
}

bool readDigits(std::string_view text, size_t at, size_t count, int& out) {
    if (at + count > text.size()) return false;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

} // namespace

double secondsSince1970(Date date) {
    return duration<double>(date.time_since_epoch()).count();
}

Date dateFromSeconds(double seconds) {
    return addingSeconds(Date{}, seconds);
}

TimeInterval secondsBetween(Date earlier, Date later) {
    auto from = earlier.time_since_epoch().count();
    auto to = later.time_since_epoch().count();
    using Rep = Date::rep;
    // Dates at the far ends of the clock's range would wrap when subtracted
    // as whole nanoseconds; doubles cannot overflow.
    if ((from < 0 && to > std::numeric_limits<Rep>::max() + from) ||
        (from > 0 && to < std::numeric_limits<Rep>::min() + from))
        return secondsSince1970(later) - secondsSince1970(earlier);
    return duration<double>(later - earlier).count();
}

int64_t wholeMinutes(TimeInterval seconds) {
    double minutes = std::trunc(seconds / 60);
    if (std::isnan(minutes)) return 0;
    // 2^63 is exactly representable; anything at or past it would overflow.
    constexpr double limit = 9223372036854775808.0;
    if (minutes >= limit) return std::numeric_limits<int64_t>::max();
    if (minutes < -limit) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(minutes);
}

Date addingSeconds(Date date, TimeInterval seconds) {
    if (std::isnan(seconds)) return date;
    double clamped = std::fmax(-kMaxOffsetSeconds, std::fmin(kMaxOffsetSeconds, seconds));
    auto offset = duration_cast<system_clock::duration>(duration<double>(clamped));
    // Saturate instead of wrapping when the sum leaves the clock's range.
    auto base = date.time_since_epoch();
    if (offset.count() > 0 && base > system_clock::duration::max() - offset) return Date::max();
    if (offset.count() < 0 && base < system_clock::duration::min() - offset) return Date::min();
    return date + offset;
}

std::string formatISODate(Date date) {
    auto secs = floor<seconds>(date);
    auto day = floor<days>(secs);
    year_month_day ymd{day};
    hh_mm_ss<seconds> time{secs - day};
    // Put together by hand rather than with snprintf: the hook tool writes a
    // date on every event, and printf's machinery is pages of code to map.
    std::string text;
    text.reserve(20);
    appendPadded(text, static_cast<int>(ymd.year()), 4);
    text += '-';
    appendPadded(text, static_cast<int>(static_cast<unsigned>(ymd.month())), 2);
    text += '-';
    appendPadded(text, static_cast<int>(static_cast<unsigned>(ymd.day())), 2);
    text += 'T';
    appendPadded(text, static_cast<int>(time.hours().count()), 2);
    text += ':';
    appendPadded(text, static_cast<int>(time.minutes().count()), 2);
    text += ':';
    appendPadded(text, static_cast<int>(time.seconds().count()), 2);
    text += 'Z';
    return text;
}

std::optional<Date> parseISODate(std::string_view text) {
    if (text.size() != 20) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text[19] != 'Z')
        return std::nullopt;
    int y, mo, d, h, mi, s;
    if (!readDigits(text, 0, 4, y) || !readDigits(text, 5, 2, mo) || !readDigits(text, 8, 2, d) ||
        !readDigits(text, 11, 2, h) || !readDigits(text, 14, 2, mi) || !readDigits(text, 17, 2, s))
        return std::nullopt;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    sys_seconds point = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s};
    // The clock holds about 292 years either side of 1970; a valid text
    // beyond that reads as the nearest date it can hold instead of wrapping.
    // The late end is its last whole second, which writes and reads back
    // unchanged (the last instant has a fraction that writing drops). The
    // early end already does: its instant writes as a second before the
    // range, which reads back as that same instant.
    if (point.time_since_epoch() > duration_cast<seconds>(Date::duration::max()))
        return Date{floor<seconds>(Date::max())};
    if (point.time_since_epoch() < duration_cast<seconds>(Date::duration::min())) return Date::min();
    return Date{point};
}

} // namespace orvia
