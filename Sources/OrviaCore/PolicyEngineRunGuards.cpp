// Guards that look at one run at a time, expiring requests, and the lid hints.

#include <algorithm>

#include "OrviaCore/PolicyEngine.hpp"
#include "OrviaCore/PolicyTexts.hpp"

namespace orvia {

namespace {

// How long a sleep-now command keeps forcing the release.
constexpr TimeInterval kSleepRequestSeconds = 120;

} // namespace

void PolicyEngine::permissionGrace(Run& guarded, Date now, Effects& fx) {
    Run* run = &guarded;
    const RunKey& key = run->key;
    if (run->status != RunStatus::waiting || run->graceExpired || !run->waitingSince) return;
    if (secondsSince(*run->waitingSince, now) < settings_.permissionGrace) return;
    // The run keeps waiting; only the plan stops counting it.
    run->graceExpired = true;
    fx.emplace_back(Effect::RaiseAlert{PolicyTexts::graceAlert(key, displayName(key), now)});
}

void PolicyEngine::stuckGuard(Run& guarded, Date now, Effects& fx) {
    Run* run = &guarded;
    const RunKey& key = run->key;
    if (run->status != RunStatus::working || run->stuckFlagged) return;
    // A last progress later than now (the clock was set back) counts as now.
    run->stuck.lastProgressAt = std::min(run->stuck.lastProgressAt, now);
    if (!run->stuck.isStuck(now, settings_.stuckAfter, settings_.stuckRepeatThreshold)) return;
    // Flag first: one alert per flagging, even when the pause fails.
    run->stuckFlagged = true;
    const bool paused = pause(key, PauseReason::stuck, now, fx);
    fx.emplace_back(
        Effect::RaiseAlert{PolicyTexts::stuckAlert(key, displayName(key), now, settings_.stuckAfter, paused)});
}

void PolicyEngine::staleGuard(Run& guarded, Date now, Effects& fx) {
    Run* run = &guarded;
    const RunKey& key = run->key;
    if (run->status != RunStatus::working) return;
    const TimeInterval limit = staleLimit(*run);
    if (secondsSince(run->lastEventAt, now) < limit) return;
    setStatus(*run, RunStatus::idle, now);
    run->toolInFlight = false;
    fx.emplace_back(Effect::AppendJournal{PolicyTexts::staleEntry(now, key, limit)});
}

TimeInterval PolicyEngine::staleLimit(const Run& run) const {
    // A long tool call is silent by nature, so it gets the longer limit.
    return run.toolInFlight ? settings_.staleAfterInFlight : settings_.staleAfter;
}

void PolicyEngine::expireRequests(Date now) {
    if (stayAwakeUntil_ && now >= *stayAwakeUntil_) stayAwakeUntil_.reset();
    std::erase_if(holds_, [&](const auto& hold) { return hold.second <= now; });
    if (sleepRequestedAt_ && secondsSince(*sleepRequestedAt_, now) > kSleepRequestSeconds) sleepRequestedAt_.reset();
}

void PolicyEngine::lidAdvice(Date now, Effects& fx) {
    if (!system_.onBattery()) batteryLidHintShown_ = false;
    if (!hasActiveWork() || system_.lidClosed) return;
    if (system_.helperAvailable) {
        if (system_.onBattery() && !settings_.lidClosedOnBattery && !batteryLidHintShown_) {
            batteryLidHintShown_ = true;
            fx.emplace_back(Effect::RaiseAlert{PolicyTexts::batteryLidHint(now)});
        }
        return;
    }
    if (!helperHintShown_) {
        helperHintShown_ = true;
        fx.emplace_back(Effect::RaiseAlert{PolicyTexts::helperHint()});
    }
}

} // namespace orvia
