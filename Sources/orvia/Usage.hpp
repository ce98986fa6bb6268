#pragma once

#include <string>
#include <string_view>

namespace orvia::Usage {

/// The exit status of a command line the tool does not understand.
inline constexpr int wrongArgumentsStatus = 2;

/// The short description of every command.
std::string_view text();

/// Wrong arguments: `problem` (when not empty) and the usage go to standard
/// error. Returns the exit status for it.
int wrongArguments(const std::string& problem = "");

} // namespace orvia::Usage
