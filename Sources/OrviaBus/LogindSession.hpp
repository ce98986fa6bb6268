#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "OrviaBus/BusConnection.hpp"
#include "OrviaPlatform/LoginSession.hpp"

namespace orvia {

/// The user's login session as logind reports it over the system bus: the
/// session is looked up among logind's own list (never its files under /run),
/// preferring a graphical one. Keeps its connection between readings and opens
/// a new one after a failure. Used from one thread at a time.
class LogindSession final : public LoginSession {
public:
    explicit LogindSession(uid_t user = ::getuid()) : user_(user) {}

    /// Idle time and lock of the user's session, and logind's lid state; no
    /// bus or no session gives the defaults. Each reading costs at most one
    /// call's time limit when the bus stalls.
    LoginSessionReading read(Date now) override;

private:
    /// The object path of the user's session: the first graphical one (type
    /// x11 or wayland), else the first one listed.
    std::optional<std::string> findSession(BusConnection& bus) const;

    uid_t user_;
    std::unique_ptr<BusConnection> bus_;
};

} // namespace orvia
