#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "OrviaKit/TrustRule.hpp"

namespace orvia {

/// Where the service's log goes: the log file, which the service opens
/// itself once the trust rule has judged it. Standard output and standard
/// error may still lead to the log file, opened by someone else (a unit
/// written by an older version appends them to it), through a link there.
namespace LogOutput {

/// Sends every line of `Log` from now on to `logFile`, opened for appending
/// (created 0600 when missing), never through a link there and only when
/// `rule` accepts it. Nothing is moved or renamed until `rotateFromNowOn`.
/// `keepToOwnFile` runs first, so standard output and error write to no
/// refused file. When the file is refused or cannot be opened the lines stay
/// on standard output, and the answer says why ("…; nothing is written to
/// it"); nothing when the log file is in use.
std::optional<std::string> writeToOwnFile(const std::filesystem::path& logFile, const TrustRule& rule = TrustRule());

/// From now on the file open for the log is this process's to rotate (it
/// holds the instance lock): before each line, the file open moves to its
/// older generation once above the journal's bound, each generation judged
/// as the journal's are, and the lines go on in a new file at its name; a
/// file moved away from its name by someone else is left to them, and the
/// lines go on at its name. What stops this is said once in the log and is
/// `rotationProblem` meanwhile.
void rotateFromNowOn();

/// Why the log is not rotated (or not followed to its name) now, with what
/// to run; nothing when all is well.
std::optional<std::string> rotationProblem();

/// Writes `line` and a line feed to standard output as well, when the log
/// goes to its own file and standard output is not that file: for the few
/// lines a start that fails leaves, which whoever started the service (a
/// terminal, the service manager's journal) should see too.
void alsoOnStandardOutput(std::string_view line);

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
