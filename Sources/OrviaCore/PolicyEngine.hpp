#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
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

    /// Starts with no runs, no holds and a released plan; the settings are
    /// kept sanitized.
    PolicyEngine(const PolicySettings& settings, const SystemSnapshot& system);

    /// The single entry point. Effects come in three groups, in this order:
    /// applying the input, the guards, the sleep transition.
    Decision handle(const PolicyInput& input, Date now);

    /// Takes up a run that an earlier service held open, as it stood there:
    /// its status, tool in flight and times, so the next plan counts it, the
    /// stale guard goes on from its last event and its working time goes on
    /// from where it was accounted. A paused run comes back working, as after
    /// a resume without a thaw: the starting service has continued its
    /// processes already. Replaces a live run with the same key.
    void takeUp(Run run, Date now);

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

private:
    using Effects = std::vector<Effect>;

    // Entry point helpers (PolicyEngine.cpp).
    void accrueWorkingTime(Date now);
    void applyInput(const PolicyInput& input, Date now, Effects& fx);
    std::vector<RunKey> sortedKeys() const;
    Run* find(const RunKey& key);
    std::string displayName(const RunKey& key) const;
    static void setStatus(Run& run, RunStatus status, Date now);

    // Agent events and run removal (PolicyEngineEvents.cpp).
    void apply(const AgentEvent& event, Date now, Effects& fx);
    void finishTurn(Run& run, Date now, Effects& fx);
    void end(const RunKey& key, const std::string& reason, Date now, Effects& fx);
    static void markResumed(Run& run, Date now);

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
    void permissionGrace(const RunKey& key, Date now, Effects& fx);
    void stuckGuard(const RunKey& key, Date now, Effects& fx);
    void staleGuard(const RunKey& key, Date now, Effects& fx);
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
};

} // namespace orvia
