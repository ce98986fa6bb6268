// The report's plain-text forms: the whole report and the short duration.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "OrviaCore/JoinedText.hpp"
#include "OrviaCore/LocalTimeFormat.hpp"
#include "OrviaCore/Report.hpp"
#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

namespace {

/// An agent's name as a line starts it; a month's runs have a few agents, each
/// named once.
class AgentNames {
public:
    const std::string& of(const AgentKind& agent) {
        auto [found, inserted] = names_.try_emplace(agent.rawValue);
        if (inserted) found->second = UnicodeText::capitalized(agent.rawValue);
        return found->second;
    }

private:
    std::unordered_map<std::string, std::string> names_;
};

std::string summaryLine(std::size_t position, const Report::RunSummary& summary, AgentNames& agents) {
    std::string line = std::to_string(position) + ". " + agents.of(summary.run.agent);
    if (summary.project) line.append(kDotSeparator).append(*summary.project);
    line.append(kDotSeparator).append(rawValue(summary.outcome));
    line.append(kDotSeparator).append(Report::duration(summary.workingSeconds));
    if (summary.turnsFinished >= 1)
        line.append(kDotSeparator).append(std::to_string(summary.turnsFinished)).append(" turn(s)");
    return line;
}

} // namespace

std::vector<std::string> Report::textLines() const {
    // Weekday and time on the locale's own clock, as the report window shows times.
    const std::string sinceText = LocalTimeFormat::withSkeleton("EEEjmm").format(since);
    if (runs.empty()) return {"No agent runs since " + sinceText + "."};

    std::vector<std::string> lines;
    lines.push_back("Orvia report since " + sinceText);
    lines.push_back(std::to_string(runs.size()) + " run(s)" + std::string(kDotSeparator) +
                    duration(totalWorkingSeconds()) + " of agent work");
    AgentNames agents;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        lines.push_back(summaryLine(i + 1, runs[i], agents));
        if (!runs[i].pauses.empty()) lines.push_back("   paused: " + joined(runs[i].pauses, ", "));
    }
    if (!guards.empty()) lines.push_back("Guards: " + joined(guards, "; "));
    if (!sleeps.empty()) lines.push_back("Sleeps: " + joined(sleeps, "; "));
    return lines;
}

std::string Report::renderText() const { return joined(textLines(), "\n"); }

std::string Report::duration(TimeInterval seconds) {
    const int64_t m = wholeMinutes(seconds);
    if (m < 1) return "<1m";
    if (m < 60) return std::to_string(m) + "m";
    return std::to_string(m / 60) + "h " + std::to_string(m % 60) + "m";
}

} // namespace orvia
