#pragma once

#include "OrviaCore/ISODate.hpp"
#include "OrviaPlatform/LoginSession.hpp"

namespace orvia {

/// Seconds since the user's last input, from the login session; 0 without one.
namespace IdleSensor {

inline double seconds(LoginSession* session, Date now) {
    return session == nullptr ? 0 : session->read(now).idleSeconds;
}

} // namespace IdleSensor

} // namespace orvia
