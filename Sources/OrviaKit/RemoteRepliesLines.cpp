#include "OrviaCore/LastPathComponent.hpp"
#include "OrviaKit/RemoteReplies.hpp"
#include "OrviaKit/RemoteRepliesText.hpp"

namespace orvia::RemoteReplies {

namespace {

std::string pauseReasonText(const std::optional<PauseReason>& reason) {
    if (!reason) return "paused";
    switch (*reason) {
    case PauseReason::thermal: return "the computer got too hot";
    case PauseReason::network: return "the network dropped";
    case PauseReason::stuck: return "it looked stuck";
    case PauseReason::user: return "paused by you";
    case PauseReason::remote: return "paused from your phone";
    }
    return "paused";
}

std::string thermalItem(ThermalLevel level) {
    switch (level) {
    case ThermalLevel::nominal: return std::string(Sign::thermometer) + " Cool";
    case ThermalLevel::fair: return std::string(Sign::thermometer) + " Warm";
    case ThermalLevel::serious: return std::string(Sign::hot) + " Hot";
    case ThermalLevel::critical: return std::string(Sign::fire) + " Critical";
    }
    return "";
}

} // namespace

std::string period(int64_t hours) {
    if (Text::readsInDays(hours)) return "Last " + std::to_string(hours / 24) + " days";
    if (hours == 1) return "Last hour";
    return "Last " + std::to_string(hours) + " hours";
}

std::string name(const AgentKind& agent, const std::optional<std::string>& folder) {
    std::string text = "<b>" + RemoteReply::escape(Text::displayName(agent)) + "</b>";
    if (folder) text += Text::separator + RemoteReply::escape(lastPathComponent(*folder));
    return text;
}

std::string runLine(const Run& run, Date now) {
    const std::string work = Text::duration(run.workingSeconds);
    switch (run.status) {
    case RunStatus::working: {
        std::vector<std::string> parts{std::string(Sign::green) + " Working", work + " so far"};
        if (run.toolCount >= 1) parts.push_back(std::to_string(run.toolCount) + " tool calls");
        return joined(parts, Text::separator);
    }
    case RunStatus::waiting:
        return std::string(Sign::yellow) + " Waiting for you" + Text::separator +
               Text::duration(secondsBetween(run.waitingSince.value_or(run.statusSince), now));
    case RunStatus::idle:
        return std::string(Sign::check) + " Done" + Text::separator + work + " worked" + Text::separator + "idle " +
               Text::duration(secondsBetween(run.statusSince, now));
    case RunStatus::paused:
        return std::string(Sign::pause) + " Paused, " + pauseReasonText(run.pauseReason) + Text::separator + work +
               " worked";
    }
    return "";
}

std::string machineLine(const SystemSnapshot& system, const PowerPlan& plan) {
    std::vector<std::string> items;
    if (system.batteryPercent)
        items.push_back(std::string(system.onBattery() ? Sign::battery : Sign::plug) + " " +
                        std::to_string(*system.batteryPercent) + "%");
    else if (!system.onBattery())
        items.push_back(std::string(Sign::plug) + " Plugged in");
    items.push_back(thermalItem(system.thermal));
    if (system.lidClosed)
        items.push_back(std::string(Sign::laptop) + (plan.disableLidSleep ? " Lid closed, running" : " Lid closed"));
    if (!system.networkReachable) items.push_back(std::string(Sign::offline) + " Offline");
    return joined(items, "  ");
}

} // namespace orvia::RemoteReplies
