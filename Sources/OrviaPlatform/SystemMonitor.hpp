#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/SystemSnapshot.hpp"
#include "OrviaPlatform/LoginSession.hpp"
#include "OrviaPlatform/NetworkSensor.hpp"
#include "OrviaPlatform/OSUpdateSensor.hpp"

namespace orvia {

/// Joins the machine's sensors into one snapshot: the one place that reads
/// the real machine for the policy engine. Used from one queue only.
class SystemMonitor {
public:
    /// What the monitor reads; every default is this machine.
    struct Sensors {
        /// The root of the /sys and /proc trees.
        std::filesystem::path root = "/";
        /// The user's login session; none gives idle 0, an unlocked screen,
        /// and the lid from its switch only.
        std::shared_ptr<LoginSession> session;
        /// None starts this machine's network sensor.
        std::shared_ptr<NetworkSensor> network;
        /// None asks apt-get through an OSUpdateSensor.
        std::function<bool()> osUpdatePending;
        /// The desktop's idle time in seconds, when it answers in time; none
        /// leaves idle time to the login session.
        std::function<std::optional<double>()> desktopIdleSeconds{};
    };

    /// Seconds between two reads of the pending-update sensor.
    static constexpr double updateCheckInterval = 900;

    SystemMonitor();
    explicit SystemMonitor(Sensors sensors);

    /// The network sensor; the service sets its change handler once at start.
    NetworkSensor& network() const { return *sensors_.network; }

    /// One reading of the machine; reads pending updates only when the last
    /// read is more than 900 seconds before `now`, and keeps that value in
    /// between. Never fails.
    SystemSnapshot sample(bool helperAvailable, Date now);

private:
    Sensors sensors_;
    std::shared_ptr<OSUpdateSensor> updateSensor_;
    Date lastUpdateCheck_ = Date::min();
    bool updatePending_ = false;
};

} // namespace orvia
