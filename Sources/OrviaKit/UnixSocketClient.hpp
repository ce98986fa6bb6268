#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "OrviaCore/Expected.hpp"
#include "OrviaKit/SocketError.hpp"
#include "OrviaKit/TrustRule.hpp"
#include "OrviaKit/UnixSocketIO.hpp"

namespace orvia {

/// The client side of the local socket transport.
namespace UnixSocketClient {

/// The longest wait (seconds) for a server to take a connection: one whose
/// backlog stays full that long counts as no service ("connect" failing with
/// EAGAIN), whatever the exchange's time-out.
inline constexpr double connectBound = 0.25;

/// Sends `request` and one newline to the socket at `path` and returns the
/// reply line without its newline. `timeout` (seconds) bounds each single read
/// and write, not the whole exchange. No retry. The folder holding the socket
/// (and, where `path` is a link, the folder it leads to) is opened and must
/// pass the trust rule (`untrusted` otherwise; a missing one fails "connect"),
/// and the socket is reached through that open folder, so it cannot be
/// swapped in between. Nothing is sent unless the server is this user or root
/// (`foreign` otherwise). Throws `SocketError`: a reply that does not come in
/// time is `closed`, like one cut off by the server, and so is one of
/// `UnixSocketIO::maxLineBytes` without its newline.
std::string send(std::string_view request, const std::string& path, double timeout);

/// The same exchange with its failure as a value, thrown nowhere: a missing
/// socket or a service that is not running is an ordinary outcome for a hook.
/// The folders are judged by `rule`, which reads each once however many
/// exchanges share it; a reply of `maxReplyBytes` without its newline is
/// `closed`.
Expected<std::string, SocketError::Reason> trySend(std::string_view request, const std::string& path, double timeout,
                                                   const TrustRule& rule = TrustRule(),
                                                   std::size_t maxReplyBytes = UnixSocketIO::maxLineBytes);

} // namespace UnixSocketClient

} // namespace orvia
