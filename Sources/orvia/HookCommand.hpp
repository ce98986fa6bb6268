#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "OrviaCore/ISODate.hpp"

namespace orvia::HookCommand {

/// Without a ticket the service answers at once; an event must not hold the
/// agent up for longer than this.
inline constexpr double eventTimeout = 5;
/// With a ticket the service may hold its answer for the ticket's whole life
/// (up to 15 minutes); the agent's permission hook itself gives up at 900 s.
inline constexpr double ticketTimeout = 890;
/// The most of an agent's payload kept: far above any real event. A larger
/// one is read away unkept, and the agent passed through.
inline constexpr std::size_t maxInputBytes = 64u << 20;

/// `hook --agent <kind>`: reads the agent's payload from standard input,
/// reports it to the service and writes the agent's answer. `now` is the
/// moment of the invocation. Every failure of its own passes the agent
/// through (no output, status 0), and the whole run never outlasts the
/// time-out above. Returns the exit status.
int run(const std::vector<std::string>& arguments, Date now);

} // namespace orvia::HookCommand
