#pragma once

#include <string>

namespace orvia {

/// A symbolic link in the state folder to the socket the service listens on,
/// when that lies in a runtime folder: a client started with another
/// XDG_RUNTIME_DIR than the service's (or none) still finds it there.
namespace SocketLink {

/// Makes `link` point to `socket`, replacing whatever is at `link` in one
/// step. A failure is logged: clients with the service's own folders still
/// find it.
void point(const std::string& link, const std::string& socket);

/// Removes `link` when it still points to `socket`; a later service may have
/// pointed it elsewhere.
void withdraw(const std::string& link, const std::string& socket);

} // namespace SocketLink

} // namespace orvia
