#pragma once

#include <string>

#include "OrviaCore/Report.hpp"

namespace orvia::Fmt {

/// A compact length of time: "<1m", "59m", "2h 2m"; the views' name for the
/// report's own format, so a run row and the report always agree.
inline std::string duration(TimeInterval seconds) {
    return Report::duration(seconds);
}

} // namespace orvia::Fmt
