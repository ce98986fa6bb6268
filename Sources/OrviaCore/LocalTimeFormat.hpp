#pragma once

// Times as the user reads them: in the default locale and time zone (ICU's
// defaults, which follow the environment and which tests may pin).

#include <memory>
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

    std::string format(Date date) const;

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
