#include "OrviaMenuModel/PaneText.hpp"

#include <cmath>

#include "OrviaCore/UnicodeText.hpp"

namespace orvia::PaneText {

std::string serviceState(bool daemonReachable, const std::optional<DaemonStatus>& status) {
    if (!daemonReachable) return "Stopped";
    return status && status->supervised == false ? "Running outside systemd" : "Running";
}

std::optional<std::string> currentBattery(const std::optional<DaemonStatus>& status) {
    if (!status || !status->system.batteryPercent) return std::nullopt;
    // An unknown source counts as the charger, as the service reports it.
    return percent(*status->system.batteryPercent) + (status->system.onBattery() ? "" : ", charging");
}

std::optional<std::string> currentTemperature(const std::optional<DaemonStatus>& status) {
    if (!status) return std::nullopt;
    return UnicodeText::capitalized(label(status->system.thermal));
}

int64_t batteryFloor(double sliderValue) {
    return static_cast<int64_t>(std::round(sliderValue / 5) * 5);
}

std::string percent(int64_t value) {
    return std::to_string(value) + "%";
}

} // namespace orvia::PaneText
