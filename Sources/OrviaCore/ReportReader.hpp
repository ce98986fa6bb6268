#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrviaCore/Report.hpp"

namespace orvia {

/// Reads a report from JSON text event by event, without the JSON tree that
/// costs a month's report most of its reading time. It takes only the form
/// `ReportJSON::text` writes (every key once, no key it does not know, each
/// value of its own type), which it reads as `fromJSON<Report>` would; for
/// anything else it gives nothing, and the caller reads the text the usual
/// way, with the usual errors.
namespace ReportReader {

/// The report in `text`, found under `envelope`: the keys of the one-key
/// objects around it, outermost first ({"report", "_0"} for a response).
std::optional<Report> read(std::string_view text, const std::vector<std::string_view>& envelope = {});

} // namespace ReportReader

} // namespace orvia
