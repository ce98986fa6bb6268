#pragma once

#include <string>
#include <vector>

#include "OrviaCore/ISODate.hpp"

namespace orvia::StatusCommands {

/// The plain-text report covers this many hours when none are given.
inline constexpr int defaultReportHours = 12;

/// `status`: the service's status as plain text. Exit status 1, with the
/// reason on standard error, when the service does not answer.
int status();

/// `report [hours]`: the report of the last `hours` (1 to 720) as plain text.
int report(const std::vector<std::string>& arguments, Date now);

} // namespace orvia::StatusCommands
