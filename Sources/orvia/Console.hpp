#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvia::Console {

// The tool writes with plain writes rather than iostreams: <iostream> would
// set up the standard streams and their locale before main in every run,
// and the hook path starts this program on every agent event.

/// Writes all of `text` to standard output; a reader that went away loses it.
void out(std::string_view text);

/// Writes each line and a line feed to standard output, with the control
/// characters inside a line escaped: lines that hold outside text (folder
/// names, agents' messages) cannot break themselves apart or send the
/// terminal escape sequences.
void lines(const std::vector<std::string>& lines);

/// Writes all of `text` to standard error.
void error(std::string_view text);

} // namespace orvia::Console
