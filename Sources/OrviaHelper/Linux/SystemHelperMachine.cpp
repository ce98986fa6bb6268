/*
 * Implements HelperMachine on Linux. Thermal, power and lid readings come from sensors under
 * `root_`, lid sleep is kept off by holding logind's "handle-lid-switch" inhibitor lock, and
 * sleeping goes through logind's suspend.
 */
#include "OrviaHelper/SystemHelperMachine.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "OrviaBus/Logind.hpp"
#include "OrviaBus/LogindSession.hpp"
#include "OrviaPlatform/LidSensor.hpp"
#include "OrviaPlatform/PowerSourceSensor.hpp"
#include "OrviaPlatform/ThermalSensor.hpp"

namespace orvia {

// Only logind's lid reading is used, which does not depend on the user.
SystemHelperMachine::SystemHelperMachine(std::filesystem::path root)
    : root_(std::move(root)), session_(std::make_unique<LogindSession>(0)) {}

SystemHelperMachine::~SystemHelperMachine() = default;

ThermalLevel SystemHelperMachine::thermalLevel() { return ThermalSensor::level(root_); }

std::pair<PowerSource, std::optional<int>> SystemHelperMachine::powerSource() {
    auto [source, percent] = PowerSourceSensor::read(root_);
    if (!percent) return {source, std::nullopt};
    // Clamped so that a percent outside int's range cannot overflow the narrowing cast below.
    const int64_t clamped = std::clamp<int64_t>(*percent, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return {source, static_cast<int>(clamped)};
}

bool SystemHelperMachine::lidClosed() { return LidSensor::isClosed(session_.get(), root_); }

void SystemHelperMachine::setLidSleepDisabled(bool disabled) {
    if (!disabled) {
        // Releasing the lock lets logind act on the lid switch again.
        lidLock_.release();
        return;
    }
    // Already held: no second lock is taken.
    if (lidLock_.isHeld()) return;
    std::string refusal;
    lidLock_ = InhibitorLock::take("handle-lid-switch", "Agents are working with the lid closed", &refusal);
    // After a refused take, `lidLock_` is not held, so a later call tries again; logind's refusal
    // text goes into the error.
    if (!lidLock_.isHeld()) throw std::runtime_error("logind did not grant the handle-lid-switch lock: " + refusal);
}

void SystemHelperMachine::sleepNow() { Logind::suspend(); }

} // namespace orvia
