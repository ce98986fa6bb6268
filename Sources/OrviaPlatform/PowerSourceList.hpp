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
    /// On Linux, from /sys/class/power_supply: every "Battery" supply not
    /// scoped to a device (a mouse, a headset) counts, and together they are
    /// described as one "InternalBattery", in the place of the first. Its
    /// "Current Capacity" of "Max Capacity" is their present energy of their
    /// full energy (`energy_now` of `energy_full`), else the same in charge
    /// (`charge_*`), when every battery knows its full amount, a battery with
    /// only a percentage (`capacity`) counting with that share of its full
    /// amount; otherwise the sum of their percentages of 100 per battery (the
    /// average). Without any reading "Max Capacity" is 0. Its "Power Source
    /// State" is "Battery Power" while any of them discharges, or while a
    /// "Mains" or "USB" supply exists and none of them is online, and "AC
    /// Power" otherwise. The providing type is "Battery Power" by that second
    /// rule alone; no supplies at all (desktops, virtual machines) is "AC Power".
    static std::optional<PowerSourceList> read(const std::filesystem::path& root = "/");
};

} // namespace orvia
