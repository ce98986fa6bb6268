#include "OrviaPlatform/SystemMonitor.hpp"

#include "OrviaPlatform/IdleSensor.hpp"
#include "OrviaPlatform/LidSensor.hpp"
#include "OrviaPlatform/PowerSourceSensor.hpp"
#include "OrviaPlatform/ThermalSensor.hpp"

namespace orvia {

SystemMonitor::SystemMonitor() : SystemMonitor(Sensors{}) {}

SystemMonitor::SystemMonitor(Sensors sensors) : sensors_(std::move(sensors)) {
    if (!sensors_.network) sensors_.network = std::make_shared<NetworkSensor>();
    if (!sensors_.osUpdatePending) {
        updateSensor_ = std::make_shared<OSUpdateSensor>();
        sensors_.osUpdatePending = [sensor = updateSensor_.get()] { return sensor->pending(); };
    }
}

SystemSnapshot SystemMonitor::sample(bool helperAvailable, Date now) {
    auto [source, percent] = PowerSourceSensor::read(sensors_.root);
    if (secondsBetween(lastUpdateCheck_, now) > updateCheckInterval) {
        lastUpdateCheck_ = now;
        updatePending_ = sensors_.osUpdatePending();
    }
    ThermalLevel thermal = ThermalSensor::level(sensors_.root);
    // One question to the session answers the lid, the lock and idle time.
    LoginSessionReading session = sensors_.session ? sensors_.session->read(now) : LoginSessionReading{};
    bool lidClosed = LidSensor::isClosed(session.lidClosed, sensors_.root);
    std::optional<double> desktopIdle;
    if (sensors_.desktopIdleSeconds) desktopIdle = sensors_.desktopIdleSeconds();

    SystemSnapshot snapshot;
    snapshot.powerSource = source;
    snapshot.batteryPercent = percent;
    snapshot.thermal = thermal;
    snapshot.lidClosed = lidClosed;
    snapshot.screenLocked = session.screenLocked;
    snapshot.userIdleSeconds = IdleSensor::seconds(desktopIdle, session);
    snapshot.networkReachable = sensors_.network->isReachable();
    snapshot.helperAvailable = helperAvailable;
    snapshot.osUpdatePending = updatePending_;
    return snapshot;
}

} // namespace orvia
