#pragma once

#include <string>

#include "OrviaCore/Report.hpp"

namespace orvia {

/// The report's compact JSON text, written straight from the report: a month
/// of runs makes thousands of small objects, which a JSON tree first built
/// and then dumped costs many times over.
namespace ReportJSON {

/// Byte for byte `OrviaJSON::encode(toJSON(report), false)`; throws
/// `JSONError` where that does (a number that is not finite).
std::string text(const Report& report);

} // namespace ReportJSON

} // namespace orvia
