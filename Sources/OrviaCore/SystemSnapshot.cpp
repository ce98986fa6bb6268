#include "OrviaCore/SystemSnapshot.hpp"

namespace orvia {

Json JSONCoder<SystemSnapshot>::encode(const SystemSnapshot& snapshot) {
    return JSONWriter()
        .add("powerSource", snapshot.powerSource)
        .add("batteryPercent", snapshot.batteryPercent)
        .add("thermal", snapshot.thermal)
        .add("lidClosed", snapshot.lidClosed)
        .add("screenLocked", snapshot.screenLocked)
        .add("userIdleSeconds", snapshot.userIdleSeconds)
        .add("networkReachable", snapshot.networkReachable)
        .add("helperAvailable", snapshot.helperAvailable)
        .add("osUpdatePending", snapshot.osUpdatePending)
        .json();
}

SystemSnapshot JSONCoder<SystemSnapshot>::decode(const Json& value) {
    JSONReader reader(value);
    return SystemSnapshot{
        .powerSource = reader.required<PowerSource>("powerSource"),
        .batteryPercent = reader.optional<int64_t>("batteryPercent"),
        .thermal = reader.required<ThermalLevel>("thermal"),
        .lidClosed = reader.required<bool>("lidClosed"),
        .screenLocked = reader.required<bool>("screenLocked"),
        .userIdleSeconds = reader.required<TimeInterval>("userIdleSeconds"),
        .networkReachable = reader.required<bool>("networkReachable"),
        .helperAvailable = reader.required<bool>("helperAvailable"),
        .osUpdatePending = reader.required<bool>("osUpdatePending"),
    };
}

} // namespace orvia
