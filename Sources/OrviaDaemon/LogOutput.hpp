#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "OrviaKit/TrustRule.hpp"

namespace orvia {

/// The service's log is its standard output, which the service manager (or
/// the tool, without one) opens on the log file, following a link there.
namespace LogOutput {

/// Judges the log file at `logFile` (not following a link) and, when it is a
/// file, what `output` and `errors` write to: when the rule refuses either,
/// both descriptors that write to the refused file are pointed at /dev/null,
/// so nothing is written through a link or into another user's file, and
/// the answer says why ("…; nothing is written to it"). Nothing when all is
/// well or no log file is there.
std::optional<std::string> keepToOwnFile(const std::filesystem::path& logFile, const TrustRule& rule = TrustRule(),
                                         int output = 1, int errors = 2);

} // namespace LogOutput

} // namespace orvia
