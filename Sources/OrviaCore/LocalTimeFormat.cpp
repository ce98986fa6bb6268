/*
 * Builds ICU date formatters in a process-wide time locale and renders dates through them.
 * `useTimeLocale` stores the locale under a mutex, and each factory reads it once as it builds, so
 * a later change leaves formatters already made as they were. Each instance owns one ICU formatter
 * behind its `Impl`; when ICU cannot make one the pointer stays null, and then `format` gives ""
 * and `minuteOfDay` nothing. The static one-off helpers build a new formatter on every call.
 */
#include "OrviaCore/LocalTimeFormat.hpp"

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace orvia {

struct LocalTimeFormat::Impl {
    std::unique_ptr<icu::DateFormat> formatter;
};

LocalTimeFormat::LocalTimeFormat(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here rather than in the header because destroying a `unique_ptr<Impl>` needs `Impl`
// complete.
LocalTimeFormat::LocalTimeFormat(LocalTimeFormat&&) noexcept = default;
LocalTimeFormat& LocalTimeFormat::operator=(LocalTimeFormat&&) noexcept = default;
LocalTimeFormat::~LocalTimeFormat() = default;

namespace {

// ICU reports failure through the status; a failed formatter is dropped so
// that formatting yields "" instead of garbage.
std::unique_ptr<icu::DateFormat> checked(icu::DateFormat* made, UErrorCode status) {
    // Ownership is taken before the status check, so a formatter made despite a failure status is
    // still deleted.
    std::unique_ptr<icu::DateFormat> formatter(made);
    if (U_FAILURE(status)) return nullptr;
    return formatter;
}

std::mutex localeLock;
// Empty means ICU's default locale; the mutex guards it against factories running on other
// threads.
std::optional<icu::Locale> chosenLocale;

icu::Locale timeLocale() {
    std::lock_guard lock(localeLock);
    return chosenLocale ? *chosenLocale : icu::Locale::getDefault();
}

icu::UnicodeString unicode(std::string_view text) {
    // ICU takes the length as a 32-bit count, hence the narrowing cast.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

} // namespace

void LocalTimeFormat::useTimeLocale(const std::optional<std::string>& posixName) {
    std::optional<icu::Locale> locale;
    if (posixName) {
        // "language_TERRITORY.codeset@modifier": the codeset means nothing to ICU.
        std::string name = posixName->substr(0, posixName->find_first_of(".@"));
        if (name == "C" || name == "POSIX") name = "en_US_POSIX";
        locale = icu::Locale(name.c_str());
        // A name ICU cannot read falls back to the default locale instead of a bogus one.
        if (locale->isBogus()) locale.reset();
    }
    std::lock_guard lock(localeLock);
    chosenLocale = std::move(locale);
}

std::optional<std::string> LocalTimeFormat::timeLocaleSetting() {
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"})
        if (const char* value = std::getenv(variable); value && *value) return std::string(value);
    return std::nullopt;
}

LocalTimeFormat LocalTimeFormat::withPattern(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    auto* made = new icu::SimpleDateFormat(unicode(pattern), timeLocale(), status);
    return LocalTimeFormat(std::make_unique<Impl>(Impl{checked(made, status)}));
}

LocalTimeFormat LocalTimeFormat::withSkeleton(std::string_view skeleton) {
    // Read once so that the pattern generator and the formatter use the same locale even if
    // `useTimeLocale` runs in between.
    const icu::Locale locale = timeLocale();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator) return LocalTimeFormat(std::make_unique<Impl>(Impl{nullptr}));
    const icu::UnicodeString pattern = generator->getBestPattern(unicode(skeleton), status);
    if (U_FAILURE(status)) return LocalTimeFormat(std::make_unique<Impl>(Impl{nullptr}));
    auto* made = new icu::SimpleDateFormat(pattern, locale, status);
    return LocalTimeFormat(std::make_unique<Impl>(Impl{checked(made, status)}));
}

LocalTimeFormat LocalTimeFormat::shortStyle() {
    // `createTimeInstance` reports no status, so `checked` drops only a null result here.
    return LocalTimeFormat(std::make_unique<Impl>(
        Impl{checked(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, timeLocale()),
                     U_ZERO_ERROR)}));
}

LocalTimeFormat LocalTimeFormat::mediumStyle() {
    return LocalTimeFormat(std::make_unique<Impl>(
        Impl{checked(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, timeLocale()),
                     U_ZERO_ERROR)}));
}

std::string LocalTimeFormat::format(Date date) const {
    if (!impl_ || !impl_->formatter) return "";
    // UDate counts milliseconds; flooring moves dates before 1970 down, so -1.5 ms becomes -2 ms
    // rather than -1.
    auto millis = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString text;
    impl_->formatter->format(static_cast<UDate>(millis), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<int> LocalTimeFormat::minuteOfDay(Date date) const {
    if (!impl_ || !impl_->formatter) return std::nullopt;
    auto millis = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
    int32_t raw = 0, daylight = 0;
    UErrorCode status = U_ZERO_ERROR;
    // With the local flag false, the date is taken as UTC; raw plus daylight is the zone's whole
    // offset in milliseconds.
    impl_->formatter->getTimeZone().getOffset(static_cast<UDate>(millis), false, raw, daylight, status);
    const int64_t offset = static_cast<int64_t>(raw) + daylight;
    // An offset of 1,172,000 ms (19 min 32 s) leaves 32,000 over a whole minute and gives nothing.
    if (U_FAILURE(status) || offset % 60'000 != 0) return std::nullopt;
    constexpr int64_t minutesADay = 24 * 60;
    const int64_t minute = std::chrono::floor<std::chrono::minutes>(std::chrono::milliseconds(millis + offset)).count();
    // The double modulo keeps negative minutes in range: -1 % 1440 is -1, plus 1440 is 1439, and
    // 1439 % 1440 stays 1439.
    return static_cast<int>(((minute % minutesADay) + minutesADay) % minutesADay);
}

std::string LocalTimeFormat::shortTime(Date date) {
    return shortStyle().format(date);
}

std::string LocalTimeFormat::mediumTime(Date date) {
    return mediumStyle().format(date);
}

std::string LocalTimeFormat::pattern(Date date, std::string_view pattern) {
    return withPattern(pattern).format(date);
}

} // namespace orvia
