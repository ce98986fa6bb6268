#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvia {

/// The panes of the settings window, in sidebar order.
enum class SettingsPane { general, agents, battery, temperature, sleep, phone, helper, about };

namespace SettingsPanes {

/// Every pane, in declaration order.
const std::vector<SettingsPane>& all();
/// The case name, by which a pane is opened ("general", "phone"...).
std::string_view id(SettingsPane pane);
std::optional<SettingsPane> fromID(std::string_view id);
std::string_view title(SettingsPane pane);
std::string_view systemImage(SettingsPane pane);
/// The words the search also matches.
std::string_view keywords(SettingsPane pane);

using Groups = std::vector<std::vector<SettingsPane>>;
/// The sidebar's groups: (general, agents), (battery, temperature, sleep),
/// (phone, helper), (about).
const Groups& groups();
/// The groups with only the panes whose title and keywords contain the
/// query, trimmed of blanks and tabs and compared in lower case; empty groups
/// are dropped. A blank query keeps everything.
Groups filtered(std::string_view query);

} // namespace SettingsPanes

/// One choice of a minutes picker: its label and the seconds it stores.
struct MinuteOption {
    int minutes;
    std::string label;
    double seconds;
    bool operator==(const MinuteOption&) const = default;
};

/// "30 minutes", "1 hour", "2 hours"..., in the given order.
std::vector<MinuteOption> minuteOptions(const std::vector<int>& minutes);

} // namespace orvia
