#pragma once

#include "OrviaCore/ISODate.hpp"

#include <optional>

namespace orvia {

/// What the user's login session says of the user and the machine. On Linux
/// logind answers this over the system bus; the bus code lives in its own
/// library so that programs without a bus (the hook tool) never link it.
struct LoginSessionReading {
    /// Seconds since the user's last input; 0 while the session is not idle.
    double idleSeconds = 0;
    bool screenLocked = false;
    /// logind's own lid reading, when it has one.
    std::optional<bool> lidClosed;

    bool operator==(const LoginSessionReading&) const = default;
};

/// A source of session readings. Never fails: no bus, no session or a call
/// past its time limit gives the default reading.
class LoginSession {
public:
    virtual ~LoginSession() = default;
    virtual LoginSessionReading read(Date now) = 0;
};

} // namespace orvia
