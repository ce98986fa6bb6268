#pragma once

#include <cstdint>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/ThermalLevel.hpp"

namespace orvia {

/// Every rule of the keep-awake policy. A default-built record holds the
/// defaults. Decoding never sanitizes, so stored values may lie outside the
/// bounds; the engine works with `sanitized()`.
struct PolicySettings {
    bool enabled = true;
    int64_t batteryFloorPercent = 25;
    bool lidClosedOnBattery = false;
    ThermalLevel maxThermal = ThermalLevel::serious;
    ThermalLevel thermalResumeAt = ThermalLevel::fair;
    TimeInterval thermalSleepAfter = 600;
    TimeInterval permissionGrace = 300;
    TimeInterval networkPauseAfter = 20;
    TimeInterval networkWaitMax = 1800;
    TimeInterval stuckAfter = 1200;
    int64_t stuckRepeatThreshold = 5;
    TimeInterval staleAfter = 1200;
    TimeInterval staleAfterInFlight = 7200;
    bool deferOSUpdates = true;
    TimeInterval awayAfterIdle = 120;

    static PolicySettings defaults() { return PolicySettings{}; }

    /// A copy with the bounded fields brought into range: battery floor
    /// 5...90, `maxThermal` at least fair with `thermalResumeAt` below it,
    /// thermal sleep 60...3600 s, no negative grace, a repeat threshold of
    /// at least 2. Other fields pass unchanged.
    PolicySettings sanitized() const;

    bool operator==(const PolicySettings&) const = default;
};

/// All fifteen keys are written, and all are required when reading.
template <>
struct JSONCoder<PolicySettings> {
    static Json encode(const PolicySettings& settings);
    static PolicySettings decode(const Json& value);
};

} // namespace orvia
