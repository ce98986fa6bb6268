#pragma once

#include "OrviaCore/ISODate.hpp"
#include "OrviaPlatform/LoginSession.hpp"

namespace orvia {

/// Whether the user's screen is locked, from the login session; unlocked without one.
namespace LockSensor {

inline bool isLocked(LoginSession* session, Date now) {
    return session != nullptr && session->read(now).screenLocked;
}

} // namespace LockSensor

} // namespace orvia
