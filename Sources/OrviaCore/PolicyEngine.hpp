#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OrviaCore/AgentEvent.hpp"
#include "OrviaCore/Decision.hpp"
#include "OrviaCore/Effect.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/PauseReason.hpp"
#include "OrviaCore/PolicyInput.hpp"
#include "OrviaCore/PolicySettings.hpp"
#include "OrviaCore/PowerPlan.hpp"
#include "OrviaCore/Run.hpp"
#include "OrviaCore/RunKey.hpp"
#include "OrviaCore/RunStatus.hpp"
#include "OrviaCore/SystemSnapshot.hpp"
#include "OrviaCore/UserCommand.hpp"

namespace orvia {

/// The keep-awake state machine. Fed one input at a time, it answers with
/// the plan to hold and the effects to carry out. It does no input or output,
/// reads no clock and takes no lock: every call brings its own `now`, and
/// the owner calls it from one serial queue only.
class PolicyEngine {
public:
    using Runs = std::unordered_map<RunKey, Run>;
    using Holds = std::map<std::string, Date>;

    /// The most runs open at once. A new run past it ends the idle run heard
    /// from least recently, without an alert: its journal entry says why
    /// (`PolicyTexts::tooManyRunsReason`). A run that works, waits for the
    /// user or is paused is never ended for it: with no idle run left, the
    /// new run is not opened (`runsNotOpened`).
    static constexpr std::size_t maxRuns = 1000;
    /// The most runs not opened that are told apart; past it they are no
    /// longer counted, so a flood of sessions costs no more memory.
    static constexpr std::size_t maxRunsNotOpenedCounted = 100'000;
    /// The most agents whose runs not opened are counted apart; the runs of
    /// further agents count in `runsNotOpened` alone.
    static constexpr std::size_t maxAgentsNotOpenedCounted = 16;

    /// Starts with no runs, no holds and a released plan; the settings are
    /// kept sanitized.
    PolicyEngine(const PolicySettings& settings, const SystemSnapshot& system);

    /// The single entry point. Effects come in three groups, in this order:
    /// applying the input, the guards, the sleep transition.
    Decision handle(const PolicyInput& input, Date now);

    /// Takes up a run that an earlier service held open, as it stood there:
    /// its status, tool in flight and times, so the next plan counts it and
    /// the stale guard goes on from its last event. A time later than `now`
    /// counts as `now`. Its working time counts only what a service saw: up
    /// to `seenUntil`, when a service last saw it, never past its stale
    /// limit, and from `now` on. A working run whose stale limit has passed
    /// is left idle, as the next tick would leave it; the effects are that
    /// guard's. A paused run comes back working, as after a resume without a
    /// thaw: the starting service has continued its processes already.
    /// Replaces a live run with the same key.
    std::vector<Effect> takeUp(Run run, Date seenUntil, Date now);

    /// The entry that ends a run an earlier service held open whose agent
    /// has gone since, with the working time services saw of it, counted as
    /// `takeUp` counts it. The run is not taken up.
    JournalEntry endGoneRun(Run run, Date seenUntil, Date now) const;

    /// The live runs in display order: started earliest first, ties by the
    /// run key's text. Phone run numbers count in this list.
    std::vector<Run> sortedRuns() const;

    /// The live runs, in no particular order.
    const Runs& runs() const { return runs_; }
    const SystemSnapshot& system() const { return system_; }
    /// Always sanitized.
    const PolicySettings& settings() const { return settings_; }
    /// The plan returned by the last call.
    const PowerPlan& plan() const { return plan_; }
    const std::optional<Date>& stayAwakeUntil() const { return stayAwakeUntil_; }
    /// Hold id to end time.
    const Holds& holds() const { return holds_; }
    const std::optional<Date>& hotSince() const { return hotSince_; }
    const std::optional<Date>& networkLostSince() const { return networkLostSince_; }
    bool batteryGuardTripped() const { return batteryGuardTripped_; }

    /// Whether an event of `key` reaches a run: the run is open, or one more
    /// fits, an idle run making room when it must.
    bool hasRoomFor(const RunKey& key) const;
    /// How many sessions, each counted once, were turned away for want of
    /// room and have not opened since, while the open runs stood at
    /// `maxRuns`; at most `maxRunsNotOpenedCounted`.
    std::size_t runsNotOpened() const { return notOpened_.size(); }
    /// How many of the runs not opened are each agent's, for the first
    /// `maxAgentsNotOpenedCounted` agents met; an agent leaves once all of
    /// its runs not opened have opened.
    const std::map<AgentKind, std::size_t>& runsNotOpenedByAgent() const { return notOpenedByAgent_; }

private:
    using Effects = std::vector<Effect>;

    // Entry point helpers (PolicyEngine.cpp).
    void accrueWorkingTime(Date now);
    /// Adds a working run's time from `accountedUntil` to `until`, counting
    /// at most up to its last event plus its stale limit.
    void creditWorkingTime(Run& run, Date until) const;
    void applyInput(const PolicyInput& input, Date now, Effects& fx);
    std::vector<RunKey> sortedKeys() const;
    /// The live runs in display order, without copying their keys; valid
    /// until a run is removed.
    std::vector<Run*> sortedRunPointers();
    std::vector<const Run*> sortedRunPointers() const;
    Run* find(const RunKey& key);
    std::string displayName(const RunKey& key) const;
    static void setStatus(Run& run, RunStatus status, Date now);
    /// Seconds from `since` to `now`. A `since` later than `now` (the clock
    /// was set back) becomes `now` first, so what counts from it starts
    /// afresh instead of waiting for the clock to come back.
    static TimeInterval secondsSince(Date& since, Date now);

    // Runs taken up from an earlier service (PolicyEngineTakeUp.cpp).
    void countSeenTime(Run& run, Date seenUntil, Date now) const;

    // Agent events and run removal (PolicyEngineEvents.cpp).
    void apply(const AgentEvent& event, Date now, Effects& fx);
    void finishTurn(Run& run, Date now, Effects& fx);
    void end(const RunKey& key, const std::string& reason, Date now, Effects& fx);
    /// Ends idle runs, least recent first, until one more fits; false when
    /// none is left and the new run must not open.
    bool makeRoom(Date now, Effects& fx);
    /// The idle run heard from least recently, ties by key; none without one.
    Runs::const_iterator leastRecentIdleRun() const;
    static void markResumed(Run& run, Date now);
    /// Counts a session turned away for want of room, once.
    void noteNotOpened(const RunKey& key);
    /// Counts a session turned away before as opened now.
    void noteOpened(const RunKey& key);

    // User commands, pause and resume (PolicyEngineCommands.cpp).
    void apply(const UserCommand& command, Date now, Effects& fx);
    std::vector<RunKey> targets(const std::optional<RunKey>& key) const;
    bool pause(const RunKey& key, PauseReason reason, Date now, Effects& fx);
    void resume(const RunKey& key, Date now, Effects& fx);

    // Power plan and sleep transitions (PolicyEnginePlan.cpp).
    PowerPlan computePlan(Date now) const;
    void handleSleepTransition(const PowerPlan& oldPlan, const PowerPlan& newPlan, Date now, Effects& fx) const;
    std::string sleepReason(Date now) const;
    bool hasActiveWork() const;

    // Machine guards (PolicyEngineMachineGuards.cpp).
    void runGuards(Date now, Effects& fx);
    void batteryGuard(Date now, Effects& fx);
    void thermalGuard(Date now, Effects& fx);
    void networkGuard(Date now, Effects& fx);

    // Run guards, expiries and lid hints (PolicyEngineRunGuards.cpp).
    void permissionGrace(Run& run, Date now, Effects& fx);
    void stuckGuard(Run& run, Date now, Effects& fx);
    void staleGuard(Run& run, Date now, Effects& fx);
    /// How long a working run may stay silent before the stale guard takes it for idle.
    TimeInterval staleLimit(const Run& run) const;
    void expireRequests(Date now);
    void lidAdvice(Date now, Effects& fx);

    Runs runs_;
    SystemSnapshot system_;
    PolicySettings settings_;
    PowerPlan plan_ = PowerPlan::released();
    std::optional<Date> stayAwakeUntil_;
    Holds holds_;
    std::optional<Date> hotSince_;
    std::optional<Date> networkLostSince_;
    bool batteryGuardTripped_ = false;
    /// The time of the last sleep-now command; forces the release for 120 s.
    std::optional<Date> sleepRequestedAt_;
    /// One thermal alert per hot spell, one network alert per outage.
    bool thermalAlerted_ = false;
    bool networkAlerted_ = false;
    /// The helper hint comes once per engine; the battery lid hint once per
    /// stretch on battery.
    bool helperHintShown_ = false;
    bool batteryLidHintShown_ = false;
    /// The hashes of the run keys not opened, while the open runs stand at
    /// `maxRuns`.
    std::unordered_set<std::size_t> notOpened_;
    /// Of those, how many are each agent's.
    std::map<AgentKind, std::size_t> notOpenedByAgent_;
};

} // namespace orvia
