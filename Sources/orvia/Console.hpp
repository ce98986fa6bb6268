#pragma once

#include <string_view>

namespace orvia::Console {

// The tool writes with plain writes rather than iostreams: <iostream> would
// set up the standard streams and their locale before main in every run,
// and the hook path starts this program on every agent event.

/// Writes all of `text` to standard output; a reader that went away loses it.
void out(std::string_view text);

/// Writes all of `text` to standard error.
void error(std::string_view text);

} // namespace orvia::Console
