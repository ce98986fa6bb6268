#pragma once

#include <cstdint>
#include <filesystem>

#include "OrviaCore/ThermalLevel.hpp"

namespace orvia {

/// The machine's thermal pressure.
namespace ThermalSensor {

/// The level the machine reports now (its thermal state number under `root`,
/// read by `levelFromState`). Never fails.
ThermalLevel level(const std::filesystem::path& root = "/");

/// A raw thermal state number: 0 nominal, 1 fair, 2 serious, 3 critical;
/// any other number counts as serious.
ThermalLevel levelFromState(int64_t state);

/// The machine's thermal state number. On Linux the hottest thermal zone
/// against its trip points: at or past a "hot" or "critical" trip 3, at or
/// past a "passive" trip 2, within 10 °C below one 1, else 0. A machine
/// without readable zones (most virtual machines) is 0: no reading is no heat.
int64_t state(const std::filesystem::path& root = "/");

} // namespace ThermalSensor

} // namespace orvia
