#pragma once

// Line framing and descriptor handling shared by the socket server and client.

#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaKit/TimeoutRemainder.hpp"

namespace orvia::UnixSocketIO {

/// Longest socket path in bytes: the zero byte after it must fit a 104-byte field.
inline constexpr std::size_t maxPathBytes = 103;
/// A line still without its newline at this size is given up.
inline constexpr std::size_t maxLineBytes = 4'194'304;
inline constexpr std::size_t readBlockBytes = 65'536;

using orvia::FileDescriptor;

/// Reads up to the first newline: the bytes before it, without it; bytes after
/// it in the same read are dropped. End of stream, a failure or a time-out
/// hands back what was buffered, or nothing when nothing was. Nothing, too, once
/// `maxBytes` are buffered without a newline. A read interrupted by a
/// signal goes on with what is left of its time-out.
std::optional<std::string> readLine(int fd, std::size_t maxBytes = maxLineBytes);

/// Writes every byte; no retry when a write returns 0 or fails, but one
/// interrupted by a signal goes on with what is left of its time-out. Never
/// raises SIGPIPE.
bool writeAll(int fd, std::string_view bytes);

/// Shuts `connection` down and closes it, so its peer sees the end even
/// while another descriptor of the same connection stays open.
void shutDownAndClose(FileDescriptor& connection) noexcept;

/// Bounds each single read and write (not a whole exchange) to `seconds`.
void setTimeout(int fd, double seconds);


/// The AF_UNIX address of `path`; nothing beyond `maxPathBytes` (the caller's
/// `SocketError::pathTooLong`). Bind and connect are always given the full
/// `sizeof(sockaddr_un)`.
std::optional<sockaddr_un> socketAddress(const std::string& path);

} // namespace orvia::UnixSocketIO
