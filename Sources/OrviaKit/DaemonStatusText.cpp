#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrviaCore/JoinedText.hpp"
#include "OrviaCore/LastPathComponent.hpp"
#include "OrviaCore/LocalTimeFormat.hpp"
#include "OrviaCore/PolicyEngine.hpp"
#include "OrviaCore/PolicyTexts.hpp"
#include "OrviaCore/Report.hpp"
#include "OrviaCore/UnicodeText.hpp"
#include "OrviaKit/DaemonStatus.hpp"
#include "OrviaKit/PhoneApprovalHold.hpp"

namespace orvia {

namespace {


std::string runText(std::size_t position, const Run& run) {
    std::string line = std::to_string(position) + ". " + UnicodeText::capitalized(run.key.agent.rawValue);
    if (run.cwd) line.append(kDotSeparator).append(lastPathComponent(*run.cwd));
    line.append(kDotSeparator).append(rawValue(run.status));
    if (run.pauseReason) line.append(" (").append(rawValue(*run.pauseReason)).append(")");
    line.append(kDotSeparator).append(Report::duration(run.workingSeconds));
    return line;
}

/// A run's holding reason taken apart: "Claude (app) working" is Claude's
/// run, working.
struct RunReason {
    std::string_view agent;
    std::string_view doing;
};

std::optional<RunReason> runReason(std::string_view reason, const std::vector<std::string>& doings) {
    for (const std::string& doing : doings) {
        if (reason.size() <= doing.size() + 1 || !reason.ends_with(doing) ||
            reason[reason.size() - doing.size() - 1] != ' ')
            continue;
        std::string_view name = reason.substr(0, reason.size() - doing.size() - 1);
        // "Claude (app)": the folder follows the agent.
        if (const auto folder = name.find(" ("); folder != std::string_view::npos && name.ends_with(')'))
            name = name.substr(0, folder);
        return RunReason{name, reason.substr(reason.size() - doing.size())};
    }
    return std::nullopt;
}

/// More than `DaemonStatus::reasonsNamedApart` runs of one agent doing one
/// thing become one reason, "Codex: 998 runs working", where the first stood.
std::vector<std::string> summedUp(const std::vector<std::string>& reasons) {
    const std::vector<std::string> doings{
        std::string(PolicyTexts::workingHold), std::string(PolicyTexts::waitingHold),
        PolicyTexts::pausedHold(PauseReason::thermal), PolicyTexts::pausedHold(PauseReason::network),
        std::string(PhoneApprovalHold::waitingOnPhone)};
    using Kind = std::pair<std::string_view, std::string_view>;
    std::vector<std::optional<RunReason>> parsed;
    parsed.reserve(reasons.size());
    std::map<Kind, std::size_t> counts;
    for (const auto& reason : reasons) {
        parsed.push_back(runReason(reason, doings));
        if (parsed.back()) ++counts[{parsed.back()->agent, parsed.back()->doing}];
    }
    std::vector<std::string> texts;
    std::set<Kind> said;
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        const Kind kind = parsed[i] ? Kind{parsed[i]->agent, parsed[i]->doing} : Kind{};
        const std::size_t count = parsed[i] ? counts[kind] : 0;
        if (count <= DaemonStatus::reasonsNamedApart)
            texts.push_back(reasons[i]);
        else if (said.insert(kind).second)
            texts.push_back(std::string(kind.first) + ": " + std::to_string(count) + " runs " + std::string(kind.second));
    }
    return texts;
}

/// The places in `runs` of the runs the text shows, in the order shown.
std::vector<std::size_t> shownRuns(const std::vector<DaemonStatus::RunView>& runs) {
    std::vector<std::size_t> order(runs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (runs.size() <= DaemonStatus::maxRunLines) return order;
    std::vector<std::string> ids;
    ids.reserve(runs.size());
    for (const auto& view : runs) ids.push_back(view.id());
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
        const Date heardA = runs[a].run.lastEventAt, heardB = runs[b].run.lastEventAt;
        return heardA != heardB ? heardA > heardB : ids[a] < ids[b];
    });
    // Each agent's latest run first, so a run of the user's shows among
    // another agent's many; then the latest of the rest.
    std::vector<bool> shown(runs.size(), false);
    std::size_t count = 0;
    std::set<std::string_view> agents;
    for (std::size_t index : order)
        if (count < DaemonStatus::maxRunLines && agents.insert(runs[index].run.key.agent.rawValue).second) {
            shown[index] = true;
            ++count;
        }
    for (std::size_t index : order)
        if (count < DaemonStatus::maxRunLines && !shown[index]) {
            shown[index] = true;
            ++count;
        }
    std::erase_if(order, [&](std::size_t index) { return !shown[index]; });
    return order;
}

/// "101 Codex, 1 Claude" (the most first): the agents of the runs not
/// opened, with the runs of agents not counted apart.
std::string notOpenedAgents(std::size_t count, const std::map<std::string, std::size_t>& byAgent) {
    std::vector<std::pair<std::string, std::size_t>> agents(byAgent.begin(), byAgent.end());
    std::ranges::stable_sort(agents, [](const auto& a, const auto& b) { return a.second > b.second; });
    std::size_t named = 0;
    std::vector<std::string> parts;
    for (const auto& [agent, runs] : agents) {
        named += runs;
        parts.push_back(std::to_string(runs) + " " + UnicodeText::capitalized(agent));
    }
    if (named < count) parts.push_back(std::to_string(count - named) + " of other agents");
    return joined(parts, ", ");
}

} // namespace

std::vector<std::string> DaemonStatus::holdingReasons() const {
    std::vector<std::string> texts;
    texts.reserve(plan.reasons.size());
    for (const auto& reason : plan.reasons)
        texts.push_back(PhoneApprovalHold::description(reason, pendingApprovals).value_or(reason));
    return summedUp(texts);
}

std::optional<std::string> DaemonStatus::cannotKeepAwake() const {
    if (!plan.preventIdleSleep || !awakeHold || !awakeHold->problem) return std::nullopt;
    return "Orvia can't keep this computer awake: " + *awakeHold->problem;
}

bool DaemonStatus::nothingHolds() const {
    return plan.preventIdleSleep && awakeHold && awakeHold->holders.empty();
}

std::vector<std::string> DaemonStatus::notes() const {
    std::vector<std::string> lines;
    if (configProblem) lines.push_back("Settings: " + *configProblem);
    if (exposedSecrets) lines.push_back("Settings: " + *exposedSecrets);
    for (const auto& problem : fileProblems) lines.push_back("Files: " + problem);
    if (fileWatchNote) lines.push_back("File activity: " + *fileWatchNote);
    if (runsNotOpened > 0) lines.push_back(notOpenedText(runsNotOpened, runsNotOpenedByAgent));
    if (connectionsTurnedAway > 0)
        lines.push_back("Connections: " + std::to_string(connectionsTurnedAway) +
                        " turned away: more clients connected at once than the service keeps open");
    return lines;
}

std::vector<std::string> DaemonStatus::textLines() const {
    std::vector<std::string> lines{headline};
    if (auto warning = cannotKeepAwake()) lines.push_back(*warning);
    if (supervised == false) lines.push_back(unsupervisedNote);
    for (auto& note : notes()) lines.push_back(std::move(note));
    const auto shown = shownRuns(runs);
    for (std::size_t index : shown) lines.push_back(runText(index + 1, runs[index].run));
    if (const std::size_t notShown = runsLeftOut + runs.size() - shown.size(); notShown > 0)
        lines.push_back(leftOutText(notShown));
    if (!plan.reasons.empty())
        lines.push_back((nothingHolds() ? "Wants the computer awake for: " : "Holding awake: ") +
                        joined(holdingReasons(), "; "));
    if (pendingApprovalsLeftOut > 0) lines.push_back(requestsLeftOutText(pendingApprovalsLeftOut));
    if (stayAwakeUntil) lines.push_back("Stay-awake until " + LocalTimeFormat::shortTime(*stayAwakeUntil));
    return lines;
}

std::string DaemonStatus::notOpenedText(std::size_t count, const std::map<std::string, std::size_t>& byAgent) {
    // Past the engine's count, more may have come than it told apart.
    std::string text =
        std::to_string(count) + (count >= PolicyEngine::maxRunsNotOpenedCounted ? " or more" : "") + " new ";
    // One agent reads as "3 new Codex runs", several as "(2 Codex, 1 Claude)".
    const bool oneAgent = byAgent.size() == 1 && byAgent.begin()->second >= count;
    if (oneAgent) text += UnicodeText::capitalized(byAgent.begin()->first) + " ";
    text += count == 1 ? "run not opened" : "runs not opened";
    if (!byAgent.empty() && !oneAgent) text += " (" + notOpenedAgents(count, byAgent) + ")";
    return text + ": the " + std::to_string(PolicyEngine::maxRuns) +
           " open runs all work, wait for you or are paused; end the sessions you do not need, and " +
           (count == 1 ? "it opens at its" : "they open at their") + " next event";
}

std::string DaemonStatus::renderText() const { return joined(textLines(), "\n"); }

} // namespace orvia
