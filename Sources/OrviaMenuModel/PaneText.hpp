#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "OrviaKit/DaemonStatus.hpp"

namespace orvia {

/// The readings and values shown by the settings panes.
namespace PaneText {

/// The General pane's service row: "Running", "Running outside systemd"
/// when the service says nothing restarts it, or "Stopped".
std::string serviceState(bool daemonReachable, const std::optional<DaemonStatus>& status);

/// "80%", with ", charging" unless on battery; none without a status or a battery.
std::optional<std::string> currentBattery(const std::optional<DaemonStatus>& status);
/// "Cool", "Warm", "Hot" or "Critical"; none without a status.
std::optional<std::string> currentTemperature(const std::optional<DaemonStatus>& status);
/// The battery floor a slider position stands for: the nearest multiple of
/// 5, halves away from zero.
int64_t batteryFloor(double sliderValue);
/// "25%".
std::string percent(int64_t value);

} // namespace PaneText

} // namespace orvia
