#pragma once

#include <optional>

#include "OrviaPlatform/LoginSession.hpp"

namespace orvia {

/// Seconds since the user's last input.
namespace IdleSensor {

/// The desktop's own idle monitor where it answered (it counts every input,
/// whatever the desktop's blanking settings), else the login session's idle
/// time, which logind knows only once the desktop's idle delay has passed.
inline double seconds(std::optional<double> desktop, const LoginSessionReading& session) {
    return desktop.value_or(session.idleSeconds);
}

} // namespace IdleSensor

} // namespace orvia
