#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "OrviaCore/Report.hpp"
#include "OrviaMenuModel/Tint.hpp"

namespace orvia {

/// The texts of the report window.
namespace ReportText {

inline constexpr std::string_view unavailableTitle = "Report Unavailable";
inline constexpr std::string_view unavailableDescription = "The Orvia service isn't running.";
inline constexpr std::string_view nothingRan = "Nothing ran in this period.";

/// The period picker's choices: label and hours.
inline constexpr std::array<std::pair<std::string_view, double>, 3> periods{{
    {"12 Hours", 12},
    {"24 Hours", 24},
    {"7 Days", 168},
}};

/// "Runs", "Agent time", "Finished" and "Pauses" with their values.
std::array<std::pair<std::string, std::string>, 4> summary(const Report& report);

/// The project, else the first 8 characters of the session id.
std::string rowTitle(const Report::RunSummary& run);
/// "Codex · 1h 5m · 9:00 AM–10:05 AM · 3 turns", times of day in the user's locale.
std::string rowDetails(const Report::RunSummary& run);
/// "Paused " and the pauses, or "" when there were none.
std::string rowPauses(const Report::RunSummary& run);
/// "Finished", "Running", "Paused" or "Ended".
std::string outcome(Report::RunSummary::Outcome outcome);
/// Finished green, paused orange, the others secondary.
Tint outcomeTint(Report::RunSummary::Outcome outcome);

} // namespace ReportText

} // namespace orvia
