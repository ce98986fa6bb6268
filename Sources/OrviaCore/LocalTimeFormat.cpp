#include "OrviaCore/LocalTimeFormat.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

namespace orvia {

struct LocalTimeFormat::Impl {
    std::unique_ptr<icu::DateFormat> formatter;
};

LocalTimeFormat::LocalTimeFormat(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LocalTimeFormat::LocalTimeFormat(LocalTimeFormat&&) noexcept = default;
LocalTimeFormat& LocalTimeFormat::operator=(LocalTimeFormat&&) noexcept = default;
LocalTimeFormat::~LocalTimeFormat() = default;

namespace {

// ICU reports failure through the status; a failed formatter is dropped so
// that formatting yields "" instead of garbage.
std::unique_ptr<icu::DateFormat> checked(icu::DateFormat* made, UErrorCode status) {
    std::unique_ptr<icu::DateFormat> formatter(made);
    if (U_FAILURE(status)) return nullptr;
    return formatter;
}

} // namespace

LocalTimeFormat LocalTimeFormat::withPattern(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    auto* made = new icu::SimpleDateFormat(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        icu::Locale::getDefault(), status);
    return LocalTimeFormat(std::make_unique<Impl>(Impl{checked(made, status)}));
}

LocalTimeFormat LocalTimeFormat::shortStyle() {
    return LocalTimeFormat(std::make_unique<Impl>(
        Impl{checked(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getDefault()),
                     U_ZERO_ERROR)}));
}

LocalTimeFormat LocalTimeFormat::mediumStyle() {
    return LocalTimeFormat(std::make_unique<Impl>(
        Impl{checked(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()),
                     U_ZERO_ERROR)}));
}

std::string LocalTimeFormat::format(Date date) const {
    if (!impl_ || !impl_->formatter) return "";
    auto millis = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString text;
    impl_->formatter->format(static_cast<UDate>(millis), text);
    std::string out;
    text.toUTF8String(out);
    return out;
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
