#pragma once

#include <string>
#include <string_view>

namespace orvia {

/// The one quoting every command line we build from outside text goes
/// through: the text inside single quotes, each single quote in it written
/// as '\''. The result is always exactly one word for a POSIX shell.
std::string shellQuote(std::string_view text);

} // namespace orvia
