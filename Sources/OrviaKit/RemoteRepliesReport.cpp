#include <algorithm>

#include "OrviaCore/LocalTimeFormat.hpp"
#include "OrviaKit/RemoteReplies.hpp"
#include "OrviaKit/RemoteRepliesText.hpp"

namespace orvia::RemoteReplies {

namespace {

using Outcome = Report::RunSummary::Outcome;

// A chat message has room for a few runs and lines, not a whole week.
constexpr std::size_t kShownRuns = 8;
constexpr std::size_t kShownPauses = 3;
constexpr std::size_t kShownEntries = 5;

const char* outcomeSign(Outcome outcome) {
    switch (outcome) {
    case Outcome::finished: return Sign::check;
    case Outcome::running: return Sign::green;
    case Outcome::paused: return Sign::pause;
    case Outcome::ended: return Sign::stop;
    }
    return "";
}

std::string summaryLine(const Report& report) {
    if (report.runs.empty()) return "No agent runs in this period.";
    std::vector<std::string> parts{Text::counted(static_cast<int64_t>(report.runs.size()), "run"),
                                   Text::duration(report.totalWorkingSeconds()) + " of work"};
    int64_t turns = 0;
    for (const auto& run : report.runs) turns += run.turnsFinished;
    if (turns >= 1) parts.push_back(Text::counted(turns, "turn") + " done");
    return joined(parts, Text::separator);
}

void appendRun(std::vector<std::string>& lines, const Report::RunSummary& summary, const LocalTimeFormat& time) {
    lines.push_back("");
    std::string title = std::string(outcomeSign(summary.outcome)) + " <b>" +
                        RemoteReply::escape(Text::displayName(summary.run.agent)) + "</b>";
    if (summary.project) title += Text::separator + RemoteReply::escape(*summary.project);
    lines.push_back(std::move(title));

    std::vector<std::string> parts{Text::duration(summary.workingSeconds)};
    if (summary.turnsFinished >= 1) parts.push_back(Text::counted(summary.turnsFinished, "turn"));
    parts.push_back(RemoteReply::escape(time.format(summary.firstSeen)) + Sign::enDash +
                    RemoteReply::escape(time.format(summary.lastSeen)));
    lines.push_back("     " + joined(parts, Text::separator));

    const std::size_t pauses = std::min(summary.pauses.size(), kShownPauses);
    for (std::size_t i = 0; i < pauses; ++i)
        lines.push_back("     " + std::string(Sign::pause) + " " + RemoteReply::escape(summary.pauses[i]));
}

// The heading and the last few entries, newest last.
void appendSection(std::vector<std::string>& lines, const std::string& heading,
                   const std::vector<std::string>& entries) {
    if (entries.empty()) return;
    lines.push_back("");
    lines.push_back(heading);
    const std::size_t first = entries.size() - std::min(entries.size(), kShownEntries);
    for (std::size_t i = first; i < entries.size(); ++i)
        lines.push_back(std::string(Sign::bullet) + " " + RemoteReply::escape(entries[i]));
}

std::string periodCaption(int64_t hours) {
    if (Text::readsInDays(hours)) return std::to_string(hours / 24) + "d";
    return std::to_string(hours) + "h";
}

} // namespace

RemoteReply report(const Report& report, int64_t hours) {
    std::vector<std::string> lines{std::string(Sign::chart) + " <b>" + period(hours) + "</b>", summaryLine(report)};

    const LocalTimeFormat time = LocalTimeFormat::shortStyle();
    const std::size_t first = report.runs.size() - std::min(report.runs.size(), kShownRuns);
    for (std::size_t i = first; i < report.runs.size(); ++i) appendRun(lines, report.runs[i], time);
    if (first > 0) {
        lines.push_back("");
        lines.push_back("<i>" + std::string(Sign::ellipsis) + "and " + std::to_string(first) + " earlier</i>");
    }
    appendSection(lines, std::string(Sign::shield) + " <b>Guards</b>", report.guards);
    appendSection(lines, std::string(Sign::sleeping) + " <b>Sleeps</b>", report.sleeps);

    std::vector<AlertAction> periods;
    for (int64_t p : reportPeriods) {
        const std::string caption = periodCaption(p);
        const std::string label = p == hours ? std::string(Sign::bullet) + " " + caption + " " + Sign::bullet : caption;
        periods.push_back(Text::button(label, "report " + std::to_string(p)));
    }
    return RemoteReply{
        Text::lines(lines), {std::move(periods), {Text::statusButton()}}, RemoteReply::Placement::replace()};
}

} // namespace orvia::RemoteReplies
