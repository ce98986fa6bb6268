#pragma once

#include <cstdint>
#include <optional>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/PowerSource.hpp"
#include "OrviaCore/ThermalLevel.hpp"

namespace orvia {

/// One reading of the machine. A default-built snapshot is `unknown()`.
struct SystemSnapshot {
    PowerSource powerSource = PowerSource::unknown;
    /// Absent when no battery reading was available.
    std::optional<int64_t> batteryPercent{};
    ThermalLevel thermal = ThermalLevel::nominal;
    bool lidClosed = false;
    bool screenLocked = false;
    TimeInterval userIdleSeconds = 0;
    bool networkReachable = true;
    bool helperAvailable = false;
    bool osUpdatePending = false;

    /// The reading before the first sample; the network counts as reachable.
    static SystemSnapshot unknown() { return SystemSnapshot{}; }

    /// An unknown source counts as not on battery.
    bool onBattery() const { return powerSource == PowerSource::battery; }

    /// Lid closed, screen locked, or idle for at least the threshold.
    bool userAway(TimeInterval idleThreshold) const {
        return lidClosed || screenLocked || userIdleSeconds >= idleThreshold;
    }

    bool operator==(const SystemSnapshot&) const = default;
};

template <>
struct JSONCoder<SystemSnapshot> {
    static Json encode(const SystemSnapshot& snapshot);
    static SystemSnapshot decode(const Json& value);
};

} // namespace orvia
