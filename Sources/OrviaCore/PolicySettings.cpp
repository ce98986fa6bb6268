#include "OrviaCore/PolicySettings.hpp"

namespace orvia {

PolicySettings PolicySettings::sanitized() const {
    PolicySettings s = *this;
    if (s.batteryFloorPercent < 5) s.batteryFloorPercent = 5;
    if (s.batteryFloorPercent > 90) s.batteryFloorPercent = 90;

    if (s.maxThermal == ThermalLevel::nominal) {
        s.maxThermal = ThermalLevel::fair;
        s.thermalResumeAt = ThermalLevel::nominal;
    } else if (s.thermalResumeAt >= s.maxThermal) {
        s.thermalResumeAt = static_cast<ThermalLevel>(rawValue(s.maxThermal) - 1);
    }

    if (s.thermalSleepAfter <= 60) s.thermalSleepAfter = 60;
    if (s.thermalSleepAfter > 3600) s.thermalSleepAfter = 3600;
    // Also turns -0 into 0.
    if (s.permissionGrace <= 0) s.permissionGrace = 0;
    if (s.stuckRepeatThreshold < 2) s.stuckRepeatThreshold = 2;
    return s;
}

Json JSONCoder<PolicySettings>::encode(const PolicySettings& settings) {
    return JSONWriter()
        .add("enabled", settings.enabled)
        .add("batteryFloorPercent", settings.batteryFloorPercent)
        .add("lidClosedOnBattery", settings.lidClosedOnBattery)
        .add("maxThermal", settings.maxThermal)
        .add("thermalResumeAt", settings.thermalResumeAt)
        .add("thermalSleepAfter", settings.thermalSleepAfter)
        .add("permissionGrace", settings.permissionGrace)
        .add("networkPauseAfter", settings.networkPauseAfter)
        .add("networkWaitMax", settings.networkWaitMax)
        .add("stuckAfter", settings.stuckAfter)
        .add("stuckRepeatThreshold", settings.stuckRepeatThreshold)
        .add("staleAfter", settings.staleAfter)
        .add("staleAfterInFlight", settings.staleAfterInFlight)
        .add("deferOSUpdates", settings.deferOSUpdates)
        .add("awayAfterIdle", settings.awayAfterIdle)
        .json();
}

PolicySettings JSONCoder<PolicySettings>::decode(const Json& value) {
    JSONReader reader(value);
    return PolicySettings{
        .enabled = reader.required<bool>("enabled"),
        .batteryFloorPercent = reader.required<int64_t>("batteryFloorPercent"),
        .lidClosedOnBattery = reader.required<bool>("lidClosedOnBattery"),
        .maxThermal = reader.required<ThermalLevel>("maxThermal"),
        .thermalResumeAt = reader.required<ThermalLevel>("thermalResumeAt"),
        .thermalSleepAfter = reader.required<TimeInterval>("thermalSleepAfter"),
        .permissionGrace = reader.required<TimeInterval>("permissionGrace"),
        .networkPauseAfter = reader.required<TimeInterval>("networkPauseAfter"),
        .networkWaitMax = reader.required<TimeInterval>("networkWaitMax"),
        .stuckAfter = reader.required<TimeInterval>("stuckAfter"),
        .stuckRepeatThreshold = reader.required<int64_t>("stuckRepeatThreshold"),
        .staleAfter = reader.required<TimeInterval>("staleAfter"),
        .staleAfterInFlight = reader.required<TimeInterval>("staleAfterInFlight"),
        .deferOSUpdates = reader.required<bool>("deferOSUpdates"),
        .awayAfterIdle = reader.required<TimeInterval>("awayAfterIdle"),
    };
}

} // namespace orvia
