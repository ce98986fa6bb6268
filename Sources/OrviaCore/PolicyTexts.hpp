#pragma once

// Every alert and journal entry the policy engine raises, built in one place
// so their ids and wording stay consistent. All functions are pure. Alerts
// write the outside text they hold as the terminal shows it; journal entries
// keep it as it came.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrviaCore/Alert.hpp"
#include "OrviaCore/ApprovalTicket.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/JournalEntry.hpp"
#include "OrviaCore/PauseReason.hpp"
#include "OrviaCore/Run.hpp"
#include "OrviaCore/ThermalLevel.hpp"

namespace orvia::PolicyTexts {

/// Whole seconds since 1970, cut toward zero: the time part of alert ids.
int64_t unixSeconds(Date now);

/// "Claude", or "Claude (app)" when the run's folder is known.
std::string displayName(const AgentKind& agent, const std::optional<std::string>& cwd);

// What a run holds the computer awake for: its display name, a space, then
// one of these.
inline constexpr std::string_view workingHold = "working";
inline constexpr std::string_view waitingHold = "waiting for you";
/// "paused (thermal), waiting to resume".
std::string pausedHold(PauseReason reason);

/// "Claude", or "Claude in app" when the folder is known, as a permission
/// request's alerts open: the folder written as the terminal shows it.
std::string ticketSubject(const AgentKind& agent, const std::optional<std::string>& cwd);

/// How much of a run's last message is shown: its first characters.
inline constexpr std::size_t lastMessageCharacters = 280;

/// What any text shows of a run's last message: its first
/// `lastMessageCharacters` characters, as it came.
std::string shownLastMessage(std::string_view message);

/// "Worked 12 min · 34 tool calls · 5 file edits", then the last message
/// as the terminal shows it.
std::string finishedBody(const Run& run, std::optional<TimeInterval> turnWork);

// Alerts about one run.
Alert permissionAlert(const RunKey& run, const std::string& name, Date now, const std::optional<std::string>& message,
                      const std::optional<std::string>& toolName);
Alert finishedAlert(const Run& run, const std::string& name, std::optional<TimeInterval> turnWork);
Alert stoppedMidRunAlert(const RunKey& run, const std::string& name, Date now, const std::string& reason);
/// Whether `alert` is the one above.
bool isStoppedMidRunAlert(const Alert& alert);
/// Why a run ends whose process is gone.
inline constexpr std::string_view processExitedReason = "process exited";
/// Why a run without a pid can't be paused: its process is not known yet,
/// or, for a run in a shared process, never will be.
std::string pauseFailedReason(bool sharedProcess);
/// A run without a pid: either not known yet, or never, for a run in a shared process.
Alert pauseFailedAlert(const RunKey& run, const std::string& name, bool sharedProcess);
/// Whether `alert` is the one above.
bool isPauseFailedAlert(const Alert& alert);
Alert resumedAlert(const RunKey& run, const std::string& name, Date now, PauseReason reason);
Alert graceAlert(const RunKey& run, const std::string& name, Date now);
Alert stuckAlert(const RunKey& run, const std::string& name, Date now, TimeInterval stuckAfter, bool paused);
/// The message of a "needs you" alert for a question ticket waiting at the
/// computer: "Claude in app waits for your answer: " and the question, or
/// with several, "… waits for your answers to 2 questions: " and each one's
/// header (else its text). As it came: `permissionAlert` writes it out.
std::string questionsWaiting(const ApprovalTicket& ticket);

// Machine-wide alerts.
Alert batteryAlert(Date now, int64_t percent, int64_t floor);
Alert thermalAlert(Date now, ThermalLevel level, const std::vector<std::string>& pausedNames);
Alert networkAlert(Date now, const std::vector<std::string>& pausedNames);
Alert batteryLidHint(Date now);
Alert helperHint();

/// One alert for runs that stopped mid-run at once, in the order given:
/// "3 Claude runs stopped mid-run" (or "3 runs …" across agents), the first
/// few by folder (by name when agents differ), then "Reason: …" when they
/// share one. Each alert is `stoppedMidRunAlert`'s with the run's folder.
struct StoppedRun {
    RunKey run;
    std::optional<std::string> cwd;
    std::string reason;
};
Alert stoppedMidRunSummary(const std::vector<StoppedRun>& runs, Date now);
/// How many runs `stoppedMidRunSummary` names before "and N more".
inline constexpr std::size_t namedStoppedRuns = 3;

/// Why a run ended to make room for a new one past `PolicyEngine::maxRuns`.
inline constexpr std::string_view tooManyRunsReason = "more than 1000 open runs";

// Journal entries.
JournalEntry runStartedEntry(Date now, const RunKey& run, const std::optional<std::string>& cwd);
JournalEntry turnFinishedEntry(Date now, const Run& run);
JournalEntry runEndedEntry(Date now, const Run& run, const std::string& reason);
JournalEntry runTakenUpEntry(Date now, const Run& run);
JournalEntry pausedEntry(Date now, const Run& run, PauseReason reason);
JournalEntry resumedEntry(Date now, const Run& run, std::optional<PauseReason> reason);
JournalEntry batteryTrippedEntry(Date now, int64_t percent, int64_t floor);
JournalEntry thermalTrippedEntry(Date now, ThermalLevel level);
JournalEntry staleEntry(Date now, const RunKey& run, TimeInterval limit);
JournalEntry releaseEntry(Date now, const std::string& sleepReason);
JournalEntry sleepEntry(Date now, const std::string& sleepReason);

} // namespace orvia::PolicyTexts
