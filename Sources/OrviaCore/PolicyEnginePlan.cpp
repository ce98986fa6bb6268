// The power plan, and what is recorded when the machine is let go.

#include "OrviaCore/PolicyEngine.hpp"
#include "OrviaCore/PolicyTexts.hpp"

namespace orvia {

namespace {

// Thermal and network pauses end by themselves, so such runs still count.
bool autoResumingPause(const Run& run) {
    return run.status == RunStatus::paused && run.pauseReason && autoResumes(*run.pauseReason);
}

} // namespace

PowerPlan PolicyEngine::computePlan(Date now) const {
    const bool tooHotForTooLong =
        hotSince_ && system_.lidClosed && secondsBetween(*hotSince_, now) >= settings_.thermalSleepAfter;
    if (!settings_.enabled || sleepRequestedAt_ || batteryGuardTripped_ || system_.thermal == ThermalLevel::critical ||
        tooHotForTooLong)
        return PowerPlan::released();

    const bool networkWaitOver =
        networkLostSince_ && secondsBetween(*networkLostSince_, now) >= settings_.networkWaitMax;
    std::vector<std::string> reasons;
    for (const Run* live : sortedRunPointers()) {
        const Run& run = *live;
        auto name = [&] { return PolicyTexts::displayName(run.key.agent, run.cwd); };
        switch (run.status) {
        case RunStatus::working:
            reasons.push_back(name() + " " + std::string(PolicyTexts::workingHold));
            break;
        case RunStatus::waiting:
            // Once the grace is over the machine may sleep until the user answers.
            if (!run.graceExpired) reasons.push_back(name() + " " + std::string(PolicyTexts::waitingHold));
            break;
        case RunStatus::idle:
            break;
        case RunStatus::paused:
            if (run.pauseReason == PauseReason::thermal ||
                (run.pauseReason == PauseReason::network && !networkWaitOver))
                reasons.push_back(name() + " " + PolicyTexts::pausedHold(*run.pauseReason));
            break;
        }
    }
    if (stayAwakeUntil_ && *stayAwakeUntil_ > now) reasons.push_back("stay-awake requested");
    for (const auto& [id, until] : holds_)
        if (until > now) reasons.push_back(id);
    if (reasons.empty()) return PowerPlan::released();

    const bool powerAllowsLidClosed = system_.powerSource == PowerSource::ac ||
                                      (system_.powerSource == PowerSource::battery && settings_.lidClosedOnBattery);
    return PowerPlan{
        .preventIdleSleep = true,
        .disableLidSleep = system_.helperAvailable && powerAllowsLidClosed,
        .deferOSUpdates = settings_.deferOSUpdates && system_.helperAvailable,
        .reasons = std::move(reasons),
    };
}

void PolicyEngine::handleSleepTransition(const PowerPlan& oldPlan, const PowerPlan& newPlan, Date now,
                                         Effects& fx) const {
    const bool idleRelease = oldPlan.preventIdleSleep && !newPlan.preventIdleSleep;
    const bool lidRelease = system_.lidClosed && oldPlan.disableLidSleep && !newPlan.disableLidSleep;
    // Exact comparison: true only in the call that carried the sleep-now command.
    const bool requestedNow = sleepRequestedAt_ && *sleepRequestedAt_ == now;
    if (!idleRelease && !lidRelease && !requestedNow) return;

    const std::string reason = sleepReason(now);
    fx.emplace_back(Effect::AppendJournal{PolicyTexts::releaseEntry(now, reason)});
    if (requestedNow || (system_.lidClosed && system_.userIdleSeconds >= settings_.awayAfterIdle)) {
        fx.emplace_back(Effect::AppendJournal{PolicyTexts::sleepEntry(now, reason)});
        fx.emplace_back(Effect::SleepNow{reason});
    }
}

std::string PolicyEngine::sleepReason(Date now) const {
    if (sleepRequestedAt_ && *sleepRequestedAt_ == now) return "sleep requested";
    if (batteryGuardTripped_) return "battery below floor";
    if (system_.thermal == ThermalLevel::critical) return "thermal critical";
    if (hotSince_) return "too hot for too long";
    if (!settings_.enabled) return "disabled";
    for (const auto& [key, run] : runs_)
        if (run.status == RunStatus::waiting) return "waiting for permission";
    if (system_.lidClosed && system_.onBattery() && !settings_.lidClosedOnBattery) return "on battery with lid closed";
    return "agents finished";
}

bool PolicyEngine::hasActiveWork() const {
    for (const auto& [key, run] : runs_)
        if (run.status == RunStatus::working || run.status == RunStatus::waiting || autoResumingPause(run)) return true;
    return false;
}

} // namespace orvia
