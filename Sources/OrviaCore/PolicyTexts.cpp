#include "OrviaCore/PolicyTexts.hpp"

#include <algorithm>
#include <chrono>

#include "OrviaCore/JoinedText.hpp"
#include "OrviaCore/LastPathComponent.hpp"
#include "OrviaCore/UnicodeText.hpp"

namespace orvia::PolicyTexts {

namespace {

using Level = Alert::Level;
using Category = Alert::Category;

std::string runPrefix(std::string_view kind, const RunKey& run) {
    return std::string(kind) + "-" + run.description() + "-";
}

// Alerts show outside text (names, folders, an agent's words) as the
// terminal shows it; the channels only add their own markup.
std::string alertPiece(std::string_view text) {
    return UnicodeText::controlsEscaped(text);
}

std::string alertNameList(const std::vector<std::string>& names) {
    std::vector<std::string> shown;
    for (const auto& name : names) shown.push_back(alertPiece(name));
    return joined(shown, ", ");
}

JournalEntry entry(Date now, JournalEntry::Kind kind) {
    JournalEntry result;
    result.date = now;
    result.kind = kind;
    return result;
}

} // namespace

int64_t unixSeconds(Date now) {
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

std::string displayName(const AgentKind& agent, const std::optional<std::string>& cwd) {
    std::string name = UnicodeText::capitalized(agent.rawValue);
    if (cwd) name += " (" + lastPathComponent(*cwd) + ")";
    return name;
}

std::string pausedHold(PauseReason reason) {
    return "paused (" + std::string(rawValue(reason)) + "), waiting to resume";
}

std::string ticketSubject(const AgentKind& agent, const std::optional<std::string>& cwd) {
    std::string subject = alertPiece(UnicodeText::capitalized(agent.rawValue));
    if (cwd) subject += " in " + alertPiece(lastPathComponent(*cwd));
    return subject;
}

std::string finishedBody(const Run& run, std::optional<TimeInterval> turnWork) {
    std::vector<std::string> parts;
    if (turnWork) {
        int64_t minutes = wholeMinutes(*turnWork);
        parts.push_back("Worked " + (minutes < 1 ? std::string("<1") : std::to_string(minutes)) + " min");
    }
    parts.push_back(std::to_string(run.toolCount) + " tool calls");
    if (run.fileWrites >= 1) parts.push_back(std::to_string(run.fileWrites) + " file edits");
    std::string body = joined(parts, kDotSeparator);
    if (run.lastMessage && !run.lastMessage->empty())
        body += "\n" + alertPiece(shownLastMessage(*run.lastMessage));
    return body;
}

std::string shownLastMessage(std::string_view message) { return UnicodeText::prefix(message, lastMessageCharacters); }

Alert permissionAlert(const RunKey& run, const std::string& name, Date now, const std::optional<std::string>& message,
                      const std::optional<std::string>& toolName) {
    std::string body;
    if (message) {
        body = alertPiece(*message);
    } else {
        body = "Waiting for permission";
        if (toolName) body += " to use " + alertPiece(*toolName);
        body += ".";
    }
    return Alert{runPrefix("permission", run) + std::to_string(unixSeconds(now)),
                 alertPiece(name) + " needs you",
                 body,
                 Level::warning,
                 Category::permission,
                 run,
                 {},
                 std::nullopt};
}

std::string questionsWaiting(const ApprovalTicket& ticket) {
    std::string waiting = UnicodeText::capitalized(ticket.run.agent.rawValue);
    if (ticket.cwd) waiting += " in " + lastPathComponent(*ticket.cwd);
    const auto& questions = ticket.questions ? *ticket.questions : std::vector<AgentQuestion>{};
    if (questions.size() == 1) return waiting + " waits for your answer: " + questions.front().question;
    std::vector<std::string> named;
    for (const auto& asked : questions)
        named.push_back(asked.header && !asked.header->empty() ? *asked.header : asked.question);
    return waiting + " waits for your answers to " + std::to_string(questions.size()) + " questions: " +
           joined(named, ", ");
}

Alert finishedAlert(const Run& run, const std::string& name, std::optional<TimeInterval> turnWork) {
    return Alert{runPrefix("finished", run.key) + std::to_string(run.turnsCompleted),
                 alertPiece(name) + " finished",
                 finishedBody(run, turnWork),
                 Level::info,
                 Category::finished,
                 run.key,
                 {},
                 turnWork};
}

Alert stoppedMidRunAlert(const RunKey& run, const std::string& name, Date now, const std::string& reason) {
    return Alert{runPrefix("ended", run) + std::to_string(unixSeconds(now)),
                 alertPiece(name) + " stopped mid-run",
                 "Reason: " + alertPiece(reason) + ".",
                 Level::warning,
                 Category::system,
                 run,
                 {},
                 std::nullopt};
}

bool isStoppedMidRunAlert(const Alert& alert) {
    return alert.run && alert.category == Category::system && alert.id.starts_with(runPrefix("ended", *alert.run));
}

Alert stoppedMidRunSummary(const std::vector<StoppedRun>& runs, Date now) {
    const bool oneAgent = std::ranges::all_of(runs, [&](const StoppedRun& stopped) { return stopped.run.agent == runs.front().run.agent; });
    const bool oneReason = std::ranges::all_of(runs, [&](const StoppedRun& stopped) { return stopped.reason == runs.front().reason; });
    std::vector<std::string> names;
    for (std::size_t i = 0; i < runs.size() && i < namedStoppedRuns; ++i) {
        const auto& stopped = runs[i];
        if (!oneAgent)
            names.push_back(displayName(stopped.run.agent, stopped.cwd));
        else
            names.push_back(stopped.cwd ? lastPathComponent(*stopped.cwd) : UnicodeText::capitalized(stopped.run.agent.rawValue));
    }
    std::string body;
    if (runs.size() > names.size()) {
        body = alertNameList(names) + " and " + std::to_string(runs.size() - names.size()) + " more";
    } else {
        const std::string last = names.empty() ? std::string() : alertPiece(names.back());
        if (!names.empty()) names.pop_back();
        body = names.empty() ? last : alertNameList(names) + " and " + last;
    }
    body += ".";
    if (oneReason && !runs.empty()) body += "\nReason: " + alertPiece(runs.front().reason) + ".";
    const std::string agent = oneAgent && !runs.empty() ? alertPiece(UnicodeText::capitalized(runs.front().run.agent.rawValue)) + " " : "";
    return Alert{"ended-" + std::to_string(runs.size()) + "-runs-" + std::to_string(unixSeconds(now)),
                 std::to_string(runs.size()) + " " + agent + "runs stopped mid-run",
                 body,
                 Level::warning,
                 Category::system,
                 std::nullopt,
                 {},
                 std::nullopt};
}

namespace {
constexpr std::string_view pauseFailedPrefix = "pause-failed-";
} // namespace

std::string pauseFailedReason(bool sharedProcess) {
    return sharedProcess ? "It runs in Codex's shared background process, which can't be paused alone."
                         : "Its process isn't known yet. It will be after the next tool call.";
}

Alert pauseFailedAlert(const RunKey& run, const std::string& name, bool sharedProcess) {
    // No time part: repeating the command gives the same alert.
    return Alert{std::string(pauseFailedPrefix) + run.description(),
                 "Can't pause " + alertPiece(name),
                 pauseFailedReason(sharedProcess),
                 Level::info,
                 Category::system,
                 run,
                 {},
                 std::nullopt};
}

bool isPauseFailedAlert(const Alert& alert) {
    return alert.run && alert.id == std::string(pauseFailedPrefix) + alert.run->description();
}

Alert resumedAlert(const RunKey& run, const std::string& name, Date now, PauseReason reason) {
    return Alert{runPrefix("resumed", run) + std::to_string(unixSeconds(now)),
                 alertPiece(name) + " resumed",
                 UnicodeText::capitalized(rawValue(reason)) + " cleared.",
                 Level::info,
                 Category::resumed,
                 run,
                 {},
                 std::nullopt};
}

Alert graceAlert(const RunKey& run, const std::string& name, Date now) {
    return Alert{runPrefix("grace", run) + std::to_string(unixSeconds(now)),
                 alertPiece(name) + " is still waiting",
                 "The computer is allowed to sleep until you answer.",
                 Level::warning,
                 Category::permission,
                 run,
                 {},
                 std::nullopt};
}

Alert stuckAlert(const RunKey& run, const std::string& name, Date now, TimeInterval stuckAfter, bool paused) {
    std::string body = "No file changes for " + std::to_string(wholeMinutes(stuckAfter)) +
                       " min and the same tool call keeps repeating.";
    std::vector<AlertAction> actions;
    if (paused) {
        body += " Paused it.";
        actions.push_back(AlertAction{"\u25B6\uFE0F Resume", "resume " + run.description()});
    }
    return Alert{runPrefix("stuck", run) + std::to_string(unixSeconds(now)),
                 alertPiece(name) + " looks stuck",
                 body,
                 Level::warning,
                 Category::stuck,
                 run,
                 actions,
                 std::nullopt};
}

Alert batteryAlert(Date now, int64_t percent, int64_t floor) {
    return Alert{"battery-" + std::to_string(unixSeconds(now)),
                 "Battery at " + std::to_string(percent) + "%",
                 "Below your " + std::to_string(floor) + "% floor. Letting the computer sleep.",
                 Level::critical,
                 Category::battery,
                 std::nullopt,
                 {},
                 std::nullopt};
}

Alert thermalAlert(Date now, ThermalLevel level, const std::vector<std::string>& pausedNames) {
    std::string body = pausedNames.empty() ? std::string("Watching temperature.")
                                           : "Paused " + alertNameList(pausedNames) + " until it cools down.";
    return Alert{"thermal-" + std::to_string(unixSeconds(now)),
                 "Computer is " + std::string(label(level)),
                 body,
                 level == ThermalLevel::critical ? Level::critical : Level::warning,
                 Category::thermal,
                 std::nullopt,
                 {},
                 std::nullopt};
}

Alert networkAlert(Date now, const std::vector<std::string>& pausedNames) {
    return Alert{"network-" + std::to_string(unixSeconds(now)),
                 "Network lost",
                 "Paused " + alertNameList(pausedNames) +
                     " so it doesn't burn retries. Will resume when the network is back.",
                 Level::warning,
                 Category::network,
                 std::nullopt,
                 {},
                 std::nullopt};
}

Alert batteryLidHint(Date now) {
    return Alert{"battery-lid-" + std::to_string(unixSeconds(now)),
                 "On battery: closing the lid sleeps the computer",
                 "Agents stop until you open it. Plug in, or turn on Lid Closed on Battery in Orvia.",
                 Level::info,
                 Category::system,
                 std::nullopt,
                 {},
                 std::nullopt};
}

Alert helperHint() {
    return Alert{
        "helper-missing",
        "Closing the lid will put the computer to sleep",
        "Install the lid-closed helper from Orvia (one admin prompt) to keep agents running with the lid shut.",
        Level::info,
        Category::system,
        std::nullopt,
        {},
        std::nullopt};
}

JournalEntry runStartedEntry(Date now, const RunKey& run, const std::optional<std::string>& cwd) {
    JournalEntry result = entry(now, JournalEntry::Kind::runStarted);
    result.run = run;
    result.cwd = cwd;
    return result;
}

JournalEntry turnFinishedEntry(Date now, const Run& run) {
    JournalEntry result = entry(now, JournalEntry::Kind::turnFinished);
    result.run = run.key;
    result.cwd = run.cwd;
    result.workingSeconds = run.workingSeconds;
    return result;
}

JournalEntry runEndedEntry(Date now, const Run& run, const std::string& reason) {
    JournalEntry result = entry(now, JournalEntry::Kind::runEnded);
    result.run = run.key;
    result.cwd = run.cwd;
    result.reason = reason;
    result.workingSeconds = run.workingSeconds;
    return result;
}

JournalEntry runTakenUpEntry(Date now, const Run& run) {
    JournalEntry result = entry(now, JournalEntry::Kind::power);
    result.run = run.key;
    result.cwd = run.cwd;
    result.reason = std::string(JournalEntry::runTakenUpReason);
    result.workingSeconds = run.workingSeconds;
    return result;
}

JournalEntry pausedEntry(Date now, const Run& run, PauseReason reason) {
    JournalEntry result = entry(now, JournalEntry::Kind::paused);
    result.run = run.key;
    result.cwd = run.cwd;
    result.reason = std::string(rawValue(reason));
    return result;
}

JournalEntry resumedEntry(Date now, const Run& run, std::optional<PauseReason> reason) {
    JournalEntry result = entry(now, JournalEntry::Kind::resumed);
    result.run = run.key;
    result.cwd = run.cwd;
    if (reason) result.reason = std::string(rawValue(*reason));
    return result;
}

JournalEntry batteryTrippedEntry(Date now, int64_t percent, int64_t floor) {
    JournalEntry result = entry(now, JournalEntry::Kind::guardTripped);
    result.reason = "battery";
    result.detail = std::to_string(percent) + "% <= " + std::to_string(floor) + "%";
    return result;
}

JournalEntry thermalTrippedEntry(Date now, ThermalLevel level) {
    JournalEntry result = entry(now, JournalEntry::Kind::guardTripped);
    result.reason = "thermal";
    result.detail = std::string(label(level));
    return result;
}

JournalEntry staleEntry(Date now, const RunKey& run, TimeInterval limit) {
    JournalEntry result = entry(now, JournalEntry::Kind::guardTripped);
    result.run = run;
    result.reason = "stale";
    result.detail = "no events for " + std::to_string(wholeMinutes(limit)) + " min";
    return result;
}

JournalEntry releaseEntry(Date now, const std::string& sleepReason) {
    JournalEntry result = entry(now, JournalEntry::Kind::power);
    result.reason = "release";
    result.detail = sleepReason;
    return result;
}

JournalEntry sleepEntry(Date now, const std::string& sleepReason) {
    JournalEntry result = entry(now, JournalEntry::Kind::sleep);
    result.reason = sleepReason;
    return result;
}

} // namespace orvia::PolicyTexts
