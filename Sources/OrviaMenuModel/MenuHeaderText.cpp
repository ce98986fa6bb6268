#include "OrviaMenuModel/MenuHeaderText.hpp"

#include <vector>

#include "OrviaCore/JoinedText.hpp"
#include "OrviaCore/UnicodeText.hpp"

namespace orvia::MenuHeaderText {

namespace {

std::string batteryLevelWord(int64_t percent) {
    if (percent <= 12) return "0";
    if (percent <= 37) return "25";
    if (percent <= 62) return "50";
    if (percent <= 87) return "75";
    return "100";
}

Tile powerTile(const SystemSnapshot& system, const OrviaConfig& config) {
    const bool onBattery = system.onBattery();
    const bool low = onBattery && system.batteryPercent.value_or(100) <= config.policy.batteryFloorPercent;
    Tile tile{"powerplug", "Power", low ? Tint::red : Tint::none, onBattery ? "On battery" : "On power adapter"};
    if (auto percent = system.batteryPercent) {
        tile.symbol = onBattery ? "battery." + batteryLevelWord(*percent) + "percent" : "battery.100percent.bolt";
        tile.title = std::to_string(*percent) + "%";
    }
    return tile;
}

Tile heatTile(ThermalLevel level) {
    Tint tint = Tint::none;
    if (level == ThermalLevel::fair) tint = Tint::orange;
    if (level >= ThermalLevel::serious) tint = Tint::red;
    return {"thermometer.medium", UnicodeText::capitalized(label(level)), tint, "Thermal pressure"};
}

Tile lidTile(const DaemonStatus& status) {
    const PowerPlan& plan = status.plan;
    if (plan.disableLidSleep) return {"laptopcomputer", "Lid-safe", Tint::none, lidHelp(status)};
    if (plan.preventIdleSleep) return {"laptopcomputer.slash", "Lid sleeps", Tint::orange, lidHelp(status)};
    return {"moon", "Can sleep", Tint::none, lidHelp(status)};
}

Tile networkTile(bool reachable) {
    if (reachable) return {"wifi", "Online", Tint::none, "Network"};
    return {"wifi.slash", "Offline", Tint::red, "Network"};
}

} // namespace

std::string subtitle(bool daemonReachable, const std::optional<DaemonStatus>& status) {
    if (!daemonReachable || !status) return "Not running";
    if (!status->enabled) return "Off \u00B7 Computer sleeps normally";
    if (auto warning = status->cannotKeepAwake()) return *warning;
    RunStatusCounts counts;
    for (const auto& view : status->runs) counts.add(view.run.status);
    std::vector<std::string> parts;
    if (counts.working > 0) parts.push_back(std::to_string(counts.working) + " working");
    if (counts.waiting > 0) parts.push_back(std::to_string(counts.waiting) + " needs you");
    if (counts.paused > 0) parts.push_back(std::to_string(counts.paused) + " paused");
    if (!parts.empty()) return joined(parts, kDotSeparator);
    if (status->nothingHolds()) return "Not held awake";
    return status->plan.preventIdleSleep ? "Staying awake" : "No agents \u00B7 Computer sleeps normally";
}

bool switchIsOn(const std::optional<DaemonStatus>& status, const OrviaConfig& config) {
    return status ? status->enabled : config.policy.enabled;
}

std::array<Tile, 4> tiles(const DaemonStatus& status, const OrviaConfig& config) {
    return {powerTile(status.system, config), heatTile(status.system.thermal), lidTile(status),
            networkTile(status.system.networkReachable)};
}

std::string lidHelp(const DaemonStatus& status) {
    const PowerPlan& plan = status.plan;
    std::string base =
        plan.reasons.empty() ? "Nothing is holding the computer awake." : joined(status.holdingReasons(), "\n");
    if (!plan.preventIdleSleep || plan.disableLidSleep) return base;
    std::string cause;
    if (!status.helperInstalled)
        cause = "the lid-closed helper isn't installed";
    else if (status.system.onBattery())
        cause = "you're on battery and Lid Closed on Battery is off";
    else if (status.system.helperAvailable)
        cause = "the system refused the helper's lid lock";
    else
        cause = "the helper isn't responding";
    return base + "\n\nClosing the lid will sleep the computer: " + cause + ".";
}

} // namespace orvia::MenuHeaderText
