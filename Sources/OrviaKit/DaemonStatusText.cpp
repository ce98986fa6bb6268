#include <cstddef>
#include <string>
#include <vector>

#include "OrviaCore/JoinedText.hpp"
#include "OrviaCore/LastPathComponent.hpp"
#include "OrviaCore/LocalTimeFormat.hpp"
#include "OrviaCore/PolicyEngine.hpp"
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

} // namespace

std::vector<std::string> DaemonStatus::holdingReasons() const {
    std::vector<std::string> texts;
    texts.reserve(plan.reasons.size());
    for (const auto& reason : plan.reasons)
        texts.push_back(PhoneApprovalHold::description(reason, pendingApprovals).value_or(reason));
    return texts;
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
    if (runsNotOpened > 0) lines.push_back(notOpenedText(runsNotOpened));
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
    for (std::size_t i = 0; i < runs.size(); ++i) lines.push_back(runText(i + 1, runs[i].run));
    if (runsLeftOut > 0) lines.push_back(leftOutText(runsLeftOut));
    if (!plan.reasons.empty())
        lines.push_back((nothingHolds() ? "Wants the computer awake for: " : "Holding awake: ") +
                        joined(holdingReasons(), "; "));
    if (pendingApprovalsLeftOut > 0) lines.push_back(requestsLeftOutText(pendingApprovalsLeftOut));
    if (stayAwakeUntil) lines.push_back("Stay-awake until " + LocalTimeFormat::shortTime(*stayAwakeUntil));
    return lines;
}

std::string DaemonStatus::notOpenedText(std::size_t count) {
    // Past the engine's count, more may have come than it told apart.
    const std::string number =
        std::to_string(count) + (count >= PolicyEngine::maxRunsNotOpenedCounted ? " or more" : "");
    return number + " new run" + (count == 1 ? "" : "s") + " not opened: the " + std::to_string(PolicyEngine::maxRuns) +
           " open runs all work, wait for you or are paused";
}

std::string DaemonStatus::renderText() const { return joined(textLines(), "\n"); }

} // namespace orvia
