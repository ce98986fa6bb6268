// Power sources of a Linux machine, from /sys/class/power_supply.
#include "OrviaPlatform/PowerSourceList.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "OrviaPlatform/Linux/SysfsValue.hpp"

namespace orvia {

namespace {

namespace fs = std::filesystem;

// A reading rounded half away from zero; nothing beyond the integer range.
std::optional<int64_t> rounded(double value) {
    double whole = std::round(value);
    if (!(std::fabs(whole) < 9.2e18)) return std::nullopt;
    return static_cast<int64_t>(whole);
}

// What one system battery says of its charge and state.
struct Battery {
    std::optional<int64_t> energyNow, energyFull, chargeNow, chargeFull, capacity;
    std::optional<std::string> status;

    explicit Battery(const fs::path& supply)
        : energyNow(SysfsValue::integer(supply / "energy_now")),
          energyFull(positive(SysfsValue::integer(supply / "energy_full"))),
          chargeNow(SysfsValue::integer(supply / "charge_now")),
          chargeFull(positive(SysfsValue::integer(supply / "charge_full"))),
          capacity(SysfsValue::integer(supply / "capacity")),
          status(SysfsValue::text(supply / "status")) {}

    // A full charge of 0 or less is no reading.
    static std::optional<int64_t> positive(std::optional<int64_t> value) {
        return value && *value > 0 ? value : std::nullopt;
    }

    // Its own percentage: the kernel's, else from energy, else from charge.
    std::optional<int64_t> percent() const {
        if (capacity) return capacity;
        for (auto [now, full] : {std::pair{energyNow, energyFull}, std::pair{chargeNow, chargeFull}}) {
            if (now && full) return rounded(static_cast<double>(*now) / static_cast<double>(*full) * 100);
        }
        return std::nullopt;
    }
};

using Member = std::optional<int64_t> Battery::*;

// The batteries' charge together as a present amount of a full amount. In a
// unit every battery reports (energy, else charge) the amounts add up, so a
// large battery weighs more; a battery that gives only its percentage counts
// with that share of its full amount. Without a common unit, the average of
// the percentages. Nothing when no battery has a reading (or the sums overflow).
std::optional<std::pair<int64_t, int64_t>> combinedCharge(const std::vector<Battery>& batteries) {
    for (auto [now, full] : {std::pair<Member, Member>{&Battery::energyNow, &Battery::energyFull},
                             std::pair<Member, Member>{&Battery::chargeNow, &Battery::chargeFull}}) {
        if (!std::all_of(batteries.begin(), batteries.end(), [&](const Battery& b) { return (b.*full).has_value(); }))
            continue;
        int64_t present = 0, total = 0;
        bool any = false;
        for (const Battery& battery : batteries) {
            std::optional<int64_t> amount = battery.*now;
            if (!amount) {
                if (auto percent = battery.percent())
                    amount = rounded(static_cast<double>(*percent) * static_cast<double>(*(battery.*full)) / 100);
            }
            if (!amount) continue;
            if (__builtin_add_overflow(present, *amount, &present) ||
                __builtin_add_overflow(total, *(battery.*full), &total))
                return std::nullopt;
            any = true;
        }
        if (!any) return std::nullopt;
        return std::pair{present, total};
    }
    int64_t sum = 0, count = 0;
    for (const Battery& battery : batteries) {
        auto percent = battery.percent();
        if (!percent) continue;
        if (__builtin_add_overflow(sum, *percent, &sum)) return std::nullopt;
        ++count;
    }
    if (count == 0) return std::nullopt;
    return std::pair{sum, 100 * count};
}

// The system batteries as the one internal battery: their combined charge,
// and "Battery Power" while any of them discharges or the machine has mains
// or USB supplies of which none is online.
Json internalBattery(const std::vector<Battery>& batteries, bool externalPowerMissing) {
    Json description = Json::object();
    description["Type"] = "InternalBattery";
    if (auto charge = combinedCharge(batteries)) {
        description["Current Capacity"] = charge->first;
        description["Max Capacity"] = charge->second;
    } else {
        // No usable reading: no percent, rather than an alarming 0 %.
        description["Max Capacity"] = 0;
    }
    const bool discharging =
        std::any_of(batteries.begin(), batteries.end(), [](const Battery& b) { return b.status == "Discharging"; });
    description["Power Source State"] = discharging || externalPowerMissing ? "Battery Power" : "AC Power";
    return description;
}

} // namespace

std::optional<PowerSourceList> PowerSourceList::read(const fs::path& root) {
    const fs::path folder = root / "sys/class/power_supply";
    std::error_code error;
    if (!fs::is_directory(folder, error)) return std::nullopt;

    PowerSourceList list;
    std::vector<Battery> batteries;
    std::optional<std::size_t> batteryPosition;
    bool externalSupply = false;
    bool externalOnline = false;
    for (const auto& supply : SysfsValue::entries(folder)) {
        auto type = SysfsValue::text(supply / "type");
        if (!type) continue;
        // A mouse's or headset's battery is scoped to its device; it powers nothing here.
        if (*type == "Battery" && SysfsValue::text(supply / "scope") != "Device") {
            if (!batteryPosition) batteryPosition = list.sources.size();
            batteries.emplace_back(supply);
            continue;
        }
        list.sources.push_back(Json{{"Type", *type}});
        if (*type == "Mains" || *type == "USB") {
            externalSupply = true;
            if (SysfsValue::integer(supply / "online").value_or(0) == 1) externalOnline = true;
        }
    }
    const bool externalPowerMissing = externalSupply && !externalOnline;
    if (batteryPosition) {
        list.sources.insert(list.sources.begin() + static_cast<std::ptrdiff_t>(*batteryPosition),
                            internalBattery(batteries, externalPowerMissing));
    }
    list.providingType = externalPowerMissing ? "Battery Power" : "AC Power";
    return list;
}

} // namespace orvia
