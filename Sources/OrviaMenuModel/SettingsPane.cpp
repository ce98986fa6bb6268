/*
 * Holds a fixed table of the eight settings panes, each with its id, title, image name and search
 * keywords, and answers every lookup from it. `info` indexes the table by the enum's value, so the
 * rows must stay in the enum's declaration order. `all` copies the pane column once, and `groups`
 * fixes the sidebar's grouping. `filtered` narrows those groups with a lower-case substring search
 * over each pane's title and keywords. `minuteOptions` turns minute counts into picker labels and
 * seconds.
 */
#include "OrviaMenuModel/SettingsPane.hpp"

#include <array>

#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

namespace {

struct PaneInfo {
    SettingsPane pane;
    std::string_view id;
    std::string_view title;
    std::string_view systemImage;
    std::string_view keywords;
};

constexpr std::array<PaneInfo, 8> kPanes{{
    {SettingsPane::general, "general", "General", "gearshape",
     "login startup daemon enable disable service taskbar dock notifications alerts banners"},
    {SettingsPane::agents, "agents", "Agents", "terminal", "claude codex grok hooks integrations"},
    {SettingsPane::battery, "battery", "Battery", "battery.100percent", "floor power charge"},
    {SettingsPane::temperature, "temperature", "Temperature", "thermometer.medium", "thermal heat hot pause"},
    {SettingsPane::sleep, "sleep", "Sleep & Waiting", "moon",
     "permission grace waiting answer stuck network offline wifi updates"},
    {SettingsPane::phone, "phone", "Phone", "iphone", "telegram ntfy remote approve mobile notifications alerts away"},
    {SettingsPane::helper, "helper", "Lid Closed", "lock.shield",
     "helper admin root watchdog lid clamshell battery bag charger"},
    {SettingsPane::about, "about", "About", "info.circle", "version journal logs"},
}};

// The row index is the enum's underlying value, so `SettingsPane::battery` (2) reads the third
// row.
const PaneInfo& info(SettingsPane pane) {
    return kPanes[static_cast<std::size_t>(pane)];
}

// Only blanks and tabs: a line break typed into the field stays part of the query.
std::string_view trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // For "  ab\t", first is 2 and the last non-blank is 3, giving substr(2, 2) = "ab"; all-blank
    // or empty text returns an empty view.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

namespace SettingsPanes {

const std::vector<SettingsPane>& all() {
    // Built once on the first call; every later call returns the same vector.
    static const std::vector<SettingsPane> panes = [] {
        std::vector<SettingsPane> list;
        for (const auto& pane : kPanes) list.push_back(pane.pane);
        return list;
    }();
    return panes;
}

std::string_view id(SettingsPane pane) { return info(pane).id; }
std::string_view title(SettingsPane pane) { return info(pane).title; }
std::string_view systemImage(SettingsPane pane) { return info(pane).systemImage; }
std::string_view keywords(SettingsPane pane) { return info(pane).keywords; }

// Exact, case-sensitive comparison with the ids; any other text gives nullopt.
std::optional<SettingsPane> fromID(std::string_view text) {
    for (const auto& pane : kPanes)
        if (pane.id == text) return pane.pane;
    return std::nullopt;
}

const Groups& groups() {
    using enum SettingsPane;
    static const Groups list{{general, agents}, {battery, temperature, sleep}, {phone, helper}, {about}};
    return list;
}

Groups filtered(std::string_view query) {
    const std::string needle = UnicodeText::lowercased(trimBlanks(query));
    // A blank or all-whitespace query returns a copy of every group unchanged.
    if (needle.empty()) return groups();
    Groups kept;
    for (const auto& group : groups()) {
        std::vector<SettingsPane> panes;
        for (SettingsPane pane : group) {
            // Title and keywords are joined by a space, so "alerts" keeps general and phone and
            // yields {{general}, {phone}}.
            std::string haystack = UnicodeText::lowercased(std::string(title(pane)) + " " + std::string(keywords(pane)));
            if (haystack.find(needle) != std::string::npos) panes.push_back(pane);
        }
        // A group with no matching pane is left out rather than kept empty.
        if (!panes.empty()) kept.push_back(std::move(panes));
    }
    return kept;
}

} // namespace SettingsPanes

std::vector<MinuteOption> minuteOptions(const std::vector<int>& minutes) {
    std::vector<MinuteOption> options;
    for (int n : minutes) {
        // For example, 30 gives "30 minutes" and 1800 seconds, and 120 gives "2 hours" and 7200
        // seconds.
        std::string label = n < 60 ? std::to_string(n) + " minutes"
                                   : std::to_string(n / 60) + " hour" + (n == 60 ? "" : "s");
        options.push_back({n, std::move(label), n * 60.0});
    }
    return options;
}

} // namespace orvia
