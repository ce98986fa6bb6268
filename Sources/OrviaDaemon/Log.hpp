#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "OrviaCore/ISODate.hpp"

namespace orvia {

/// The service's log: one time-stamped line per event on standard output,
/// which the service manager appends to the log file. Callable from any
/// thread; each line goes out in one write, so lines never mix.
namespace Log {

/// Where finished lines go; by default standard output.
using Sink = std::function<void(std::string_view line)>;

/// "2026-03-01T14:05:09Z <message>" and a line feed. Control characters in
/// the message, line feeds included, are written escaped
/// (`UnicodeText::controlsEscaped`), so every entry is one line.
std::string line(Date now, std::string_view message);

/// Writes `line(now, message)` with the current wall-clock time.
void info(std::string_view message);

/// Writes `text`, escaped as above, and a line feed without a stamp (the program's own words
/// before the service exists, such as "orviad is already running").
void plain(std::string_view text);

/// Writes `text` to `fd` in as few writes as it takes: a pipe or file that
/// takes only part gets the rest, an interrupted write is retried, and an
/// error gives up silently (a log has nowhere to report it).
void writeAll(int fd, std::string_view text);

/// Replaces the sink; an empty function restores standard output.
void setSink(Sink sink);

} // namespace Log

} // namespace orvia
