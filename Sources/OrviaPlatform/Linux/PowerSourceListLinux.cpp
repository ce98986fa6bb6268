// Power sources of a Linux machine, from /sys/class/power_supply.
#include "OrviaPlatform/PowerSourceList.hpp"

#include <system_error>

#include "OrviaPlatform/Linux/SysfsValue.hpp"

namespace orvia {

namespace {

namespace fs = std::filesystem;

// Only the first charge reading the supply offers: the percentage, energy or charge.
void addCapacity(Json& description, const fs::path& supply) {
    if (auto percent = SysfsValue::integer(supply / "capacity")) {
        description["Current Capacity"] = *percent;
        description["Max Capacity"] = 100;
        return;
    }
    for (auto [now, full] : {std::pair{"energy_now", "energy_full"}, std::pair{"charge_now", "charge_full"}}) {
        auto current = SysfsValue::integer(supply / now);
        auto maximum = SysfsValue::integer(supply / full);
        if (current && maximum) {
            description["Current Capacity"] = *current;
            description["Max Capacity"] = *maximum;
            return;
        }
    }
    // No usable reading: no percent, rather than an alarming 0 %.
    description["Max Capacity"] = 0;
}

Json batteryDescription(const fs::path& supply) {
    Json description = Json::object();
    description["Type"] = "InternalBattery";
    addCapacity(description, supply);
    if (auto status = SysfsValue::text(supply / "status")) {
        description["Power Source State"] = *status == "Discharging" ? "Battery Power" : "AC Power";
    }
    return description;
}

} // namespace

std::optional<PowerSourceList> PowerSourceList::read(const fs::path& root) {
    const fs::path folder = root / "sys/class/power_supply";
    std::error_code error;
    if (!fs::is_directory(folder, error)) return std::nullopt;

    PowerSourceList list;
    bool foundBattery = false;
    bool externalSupply = false;
    bool externalOnline = false;
    for (const auto& supply : SysfsValue::entries(folder)) {
        auto type = SysfsValue::text(supply / "type");
        if (!type) continue;
        if (*type == "Battery" && SysfsValue::text(supply / "scope") != "Device" && !foundBattery) {
            list.sources.push_back(batteryDescription(supply));
            foundBattery = true;
            continue;
        }
        list.sources.push_back(Json{{"Type", *type}});
        if (*type == "Mains" || *type == "USB") {
            externalSupply = true;
            if (SysfsValue::integer(supply / "online").value_or(0) == 1) externalOnline = true;
        }
    }
    list.providingType = externalSupply && !externalOnline ? "Battery Power" : "AC Power";
    return list;
}

} // namespace orvia
