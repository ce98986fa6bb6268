#include "OrviaMenuModel/ReportText.hpp"

#include <vector>

#include "OrviaCore/JoinedText.hpp"
#include "OrviaCore/LocalTimeFormat.hpp"
#include "OrviaCore/UnicodeText.hpp"
#include "OrviaMenuModel/AgentNames.hpp"

namespace orvia::ReportText {

std::array<std::pair<std::string, std::string>, 4> summary(const Report& report) {
    std::size_t finished = 0;
    std::size_t pauses = 0;
    for (const auto& run : report.runs) {
        if (run.outcome == Report::RunSummary::Outcome::finished) ++finished;
        pauses += run.pauses.size();
    }
    return {{{"Runs", std::to_string(report.runs.size())},
             {"Agent time", Report::duration(report.totalWorkingSeconds())},
             {"Finished", std::to_string(finished)},
             {"Pauses", std::to_string(pauses)}}};
}

std::string rowTitle(const Report::RunSummary& run) {
    return run.project ? *run.project : run.run.shortSession();
}

std::string rowDetails(const Report::RunSummary& run) {
    const auto time = LocalTimeFormat::shortStyle();
    std::vector<std::string> parts{AgentNames::display(run.run.agent), Report::duration(run.workingSeconds),
                                   time.format(run.firstSeen) + "\u2013" + time.format(run.lastSeen)};
    if (run.turnsFinished >= 1)
        parts.push_back(std::to_string(run.turnsFinished) + " turn" + (run.turnsFinished == 1 ? "" : "s"));
    return joined(parts, kDotSeparator);
}

std::string rowPauses(const Report::RunSummary& run) {
    return run.pauses.empty() ? "" : "Paused " + joined(run.pauses, ", ");
}

std::string outcome(Report::RunSummary::Outcome outcome) {
    return UnicodeText::capitalized(rawValue(outcome));
}

Tint outcomeTint(Report::RunSummary::Outcome outcome) {
    switch (outcome) {
    case Report::RunSummary::Outcome::finished: return Tint::green;
    case Report::RunSummary::Outcome::paused: return Tint::orange;
    default: return Tint::secondary;
    }
}

} // namespace orvia::ReportText
