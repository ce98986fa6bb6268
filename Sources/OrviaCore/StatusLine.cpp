#include "OrviaCore/StatusLine.hpp"

#include "OrviaCore/JoinedText.hpp"

#include <cstdint>

namespace orvia::StatusLine {

std::string render(const std::vector<Run>& runs, const SystemSnapshot& system, const PowerPlan& plan, bool enabled,
                   bool nothingHolds) {
    if (!enabled) return "Orvia off";

    RunStatusCounts counts;
    for (const auto& run : runs) counts.add(run.status);
    const int64_t working = counts.working, waiting = counts.waiting, paused = counts.paused;

    std::vector<std::string> pieces;
    if (working > 0) pieces.push_back(std::to_string(working) + (working == 1 ? " agent" : " agents") + " running");
    if (waiting > 0) pieces.push_back(std::to_string(waiting) + " waiting");
    if (paused > 0) pieces.push_back(std::to_string(paused) + " paused");
    if (pieces.empty()) pieces.push_back("idle");

    if (nothingHolds && plan.preventIdleSleep) pieces.push_back("not held awake");
    else if (plan.disableLidSleep) pieces.push_back("lid-safe");
    else if (plan.preventIdleSleep) pieces.push_back("awake");

    if (system.batteryPercent) {
        std::string battery = std::to_string(*system.batteryPercent) + "%";
        // The sign with its text-presentation selector, so it never turns into an emoji.
        if (system.powerSource != PowerSource::battery) battery += "\u26A1\uFE0E";
        pieces.push_back(std::move(battery));
    }

    pieces.emplace_back(label(system.thermal));
    if (!system.networkReachable) pieces.push_back("offline");

    return joined(pieces, kDotSeparator);
}

} // namespace orvia::StatusLine
