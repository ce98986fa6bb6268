#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "OrviaCore/ISODate.hpp"

namespace orvia {

/// Phone commands that reach the service long after they were given (while
/// the computer slept or was offline, say) are not carried out: the user is
/// told instead, and may send them again.
namespace StaleCommand {

/// Older than this, a command is skipped.
inline constexpr TimeInterval limit = 600;

/// The age at `now` of a command dated `date` (Unix seconds), when it is
/// above the limit; nothing otherwise.
std::optional<TimeInterval> overdue(Date now, double date);

/// Whether a pressed button's command is skipped when overdue. Answers to a
/// waiting request (approve, deny, a question's choice) are not: the request's
/// own deadline bounds them, and its buttons cannot be sent again.
bool expires(std::string_view command);

/// The notice, in HTML: "⏭ Skipped “<the first 40 characters of `quoted`>”
/// from <age> ago. Send it again if you still want it."
std::string notice(std::string_view quoted, TimeInterval age);

} // namespace StaleCommand

} // namespace orvia
