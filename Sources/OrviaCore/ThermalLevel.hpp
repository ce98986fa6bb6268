#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// The operating system's four thermal states, coolest first. Levels order
/// by their raw value, and JSON carries that number, not a name.
enum class ThermalLevel : int { nominal = 0, fair = 1, serious = 2, critical = 3 };

inline constexpr std::array<ThermalLevel, 4> allThermalLevels{ThermalLevel::nominal, ThermalLevel::fair,
                                                              ThermalLevel::serious, ThermalLevel::critical};

constexpr int rawValue(ThermalLevel level) {
    return static_cast<int>(level);
}

/// The level for 0 to 3; nothing for any other number.
constexpr std::optional<ThermalLevel> thermalLevelFromRawValue(int64_t value) {
    if (value < 0 || value > 3) return std::nullopt;
    return static_cast<ThermalLevel>(value);
}

/// The word shown for a level in alerts, the status line and the menu.
constexpr std::string_view label(ThermalLevel level) {
    switch (level) {
    case ThermalLevel::nominal: return "cool";
    case ThermalLevel::fair: return "warm";
    case ThermalLevel::serious: return "hot";
    case ThermalLevel::critical: return "critical";
    }
    return "";
}

template <>
struct JSONCoder<ThermalLevel> {
    static Json encode(ThermalLevel level) { return rawValue(level); }
    static ThermalLevel decode(const Json& value) {
        auto level = thermalLevelFromRawValue(fromJSON<int64_t>(value));
        if (!level) throw JSONError("cannot initialize ThermalLevel from invalid value " + value.dump());
        return *level;
    }
};

} // namespace orvia
