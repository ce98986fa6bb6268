// The thermal state of a Linux machine, from its thermal zones' trip points.
#include "OrviaPlatform/ThermalSensor.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "OrviaPlatform/Linux/SysfsValue.hpp"

namespace orvia::ThermalSensor {

namespace {

namespace fs = std::filesystem;

// Temperatures are in thousandths of a degree Celsius.
constexpr int64_t warningBand = 10'000;

int64_t zoneState(const fs::path& zone) {
    auto temperature = SysfsValue::integer(zone / "temp");
    if (!temperature) return 0;
    int64_t state = 0;
    for (int index = 0;; ++index) {
        const std::string trip = "trip_point_" + std::to_string(index);
        auto type = SysfsValue::text(zone / (trip + "_type"));
        if (!type) break;
        auto limit = SysfsValue::integer(zone / (trip + "_temp"));
        // Firmware marks unused trips with a temperature at or below zero.
        if (!limit || *limit <= 0) continue;
        if ((*type == "hot" || *type == "critical") && *temperature >= *limit) {
            state = std::max<int64_t>(state, 3);
        } else if (*type == "passive" && *temperature >= *limit) {
            state = std::max<int64_t>(state, 2);
        } else if (*type == "passive" && *temperature >= *limit - warningBand) {
            state = std::max<int64_t>(state, 1);
        }
    }
    return state;
}

} // namespace

int64_t state(const fs::path& root) {
    int64_t hottest = 0;
    for (const auto& zone : SysfsValue::entries(root / "sys/class/thermal", "thermal_zone")) {
        hottest = std::max(hottest, zoneState(zone));
    }
    return hottest;
}

} // namespace orvia::ThermalSensor
