#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "OrviaCore/PowerSource.hpp"
#include "OrviaPlatform/PowerSourceList.hpp"

namespace orvia {

/// The source the machine runs on and the internal battery's charge.
namespace PowerSourceSensor {

/// The source and the battery percent (none without an internal battery or
/// a usable capacity); (unknown, none) when there is no information. Never fails.
std::pair<PowerSource, std::optional<int64_t>> read(const std::filesystem::path& root = "/");

/// The same from a given list of power sources: the first "InternalBattery"
/// decides, its percent rounded half away from zero and not clamped (a
/// missing "Max Capacity" counts as 100, one of 0 or less gives no percent);
/// without a battery the providing type decides.
std::pair<PowerSource, std::optional<int64_t>> fromList(const std::optional<PowerSourceList>& list);

} // namespace PowerSourceSensor

} // namespace orvia
