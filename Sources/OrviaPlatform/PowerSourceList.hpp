#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// The machine's power sources as the power-source sensor reads them: one
/// description object per source ("Type", "Current Capacity", "Max Capacity",
/// "Power Source State"), in order, and the type of the source that provides
/// power now ("AC Power" or "Battery Power").
struct PowerSourceList {
    std::vector<Json> sources;
    std::optional<std::string> providingType;

    bool operator==(const PowerSourceList&) const = default;

    /// The sources of the machine under `root`; nothing when the machine
    /// offers no power-source information at all.
    ///
    /// On Linux, from /sys/class/power_supply: the first "Battery" supply
    /// not scoped to a device (a mouse, a headset) is described as
    /// "InternalBattery" with its charge as "Current Capacity" of "Max
    /// Capacity" (`capacity` of 100, else `energy_now` of `energy_full`,
    /// else `charge_now` of `charge_full`; a battery without readings has
    /// "Max Capacity" 0) and "Power Source State" "Battery Power" while it
    /// discharges, "AC Power" otherwise, and none without a `status`. The
    /// providing type is "Battery Power" only when a "Mains" or "USB" supply
    /// exists and none of them is online; no supplies at all (desktops,
    /// virtual machines) is "AC Power".
    static std::optional<PowerSourceList> read(const std::filesystem::path& root = "/");
};

} // namespace orvia
