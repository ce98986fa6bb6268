#pragma once

#include <systemd/sd-bus.h>

namespace orvia {

/// Whether a session bus is the user's own. Another user who made the
/// runtime folder first, or listens where the bus address leads, would
/// otherwise hear what the service asks and tells (inhibitors named after
/// the user's projects, notifications) and could answer for the desktop.
namespace SessionBusTrust {

/// False when sd-bus would reach the session bus through $XDG_RUNTIME_DIR/bus
/// (no DBUS_SESSION_BUS_ADDRESS) and that folder is not an absolute path
/// the trust rule accepts as the user's own: then nothing is connected.
bool mayConnect();

/// Whether the process listening at the other end of `bus`'s socket is
/// the user or root, as the kernel recorded it (SO_PEERCRED). Asked right
/// after connecting, before the greeting: false too when that cannot be
/// told (not a local socket, not connected yet).
bool daemonIsTrusted(sd_bus* bus);

} // namespace SessionBusTrust

} // namespace orvia
