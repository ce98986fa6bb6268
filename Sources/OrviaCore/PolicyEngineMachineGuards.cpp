// The guard pass, and the guards that watch the machine: battery, heat and network.

#include "OrviaCore/PolicyEngine.hpp"
#include "OrviaCore/PolicyTexts.hpp"

namespace orvia {

namespace {

// A tripped battery guard resets only this far above the floor, so a charge
// hovering at the floor doesn't trip it again and again.
constexpr int64_t kBatteryHysteresisPercent = 3;

} // namespace

void PolicyEngine::runGuards(Date now, Effects& fx) {
    batteryGuard(now, fx);
    thermalGuard(now, fx);
    networkGuard(now, fx);
    for (Run* run : sortedRunPointers()) {
        permissionGrace(*run, now, fx);
        stuckGuard(*run, now, fx);
        staleGuard(*run, now, fx);
    }
    expireRequests(now);
    lidAdvice(now, fx);
}

void PolicyEngine::batteryGuard(Date now, Effects& fx) {
    if (!system_.onBattery()) {
        batteryGuardTripped_ = false;
        return;
    }
    const int64_t floor = settings_.batteryFloorPercent;
    if (system_.batteryPercent && *system_.batteryPercent <= floor) {
        if (batteryGuardTripped_) return;
        batteryGuardTripped_ = true;
        // Nothing to interrupt: trip silently.
        if (!hasActiveWork()) return;
        fx.emplace_back(Effect::AppendJournal{PolicyTexts::batteryTrippedEntry(now, *system_.batteryPercent, floor)});
        fx.emplace_back(Effect::RaiseAlert{PolicyTexts::batteryAlert(now, *system_.batteryPercent, floor)});
        return;
    }
    if (system_.batteryPercent.value_or(100) >= floor + kBatteryHysteresisPercent) batteryGuardTripped_ = false;
}

void PolicyEngine::thermalGuard(Date now, Effects& fx) {
    const ThermalLevel level = system_.thermal;
    if (level < settings_.maxThermal) {
        // Between the two levels the current state holds.
        if (level > settings_.thermalResumeAt || !hotSince_) return;
        hotSince_.reset();
        thermalAlerted_ = false;
        for (const RunKey& key : sortedKeys()) {
            Run& run = runs_.at(key);
            if (run.pauseReason != PauseReason::thermal) continue;
            if (system_.networkReachable)
                resume(key, now, fx);
            else
                // Still offline: the network guard lifts the pause when it returns.
                run.pauseReason = PauseReason::network;
        }
        return;
    }

    if (!hotSince_) hotSince_ = now;
    // Heat with the lid open pauses nothing unless it is critical.
    if (!system_.lidClosed && level != ThermalLevel::critical) return;
    std::vector<std::string> paused;
    for (Run* run : sortedRunPointers())
        if (run->status == RunStatus::working && pause(run->key, PauseReason::thermal, now, fx))
            paused.push_back(displayName(run->key));
    if (thermalAlerted_) return;
    thermalAlerted_ = true;
    fx.emplace_back(Effect::AppendJournal{PolicyTexts::thermalTrippedEntry(now, level)});
    fx.emplace_back(Effect::RaiseAlert{PolicyTexts::thermalAlert(now, level, paused)});
}

void PolicyEngine::networkGuard(Date now, Effects& fx) {
    if (!system_.networkReachable) {
        if (!networkLostSince_) networkLostSince_ = now;
        if (secondsSince(*networkLostSince_, now) < settings_.networkPauseAfter) return;
        std::vector<std::string> paused;
        for (Run* run : sortedRunPointers())
            if (run->status == RunStatus::working && pause(run->key, PauseReason::network, now, fx))
                paused.push_back(displayName(run->key));
        // The alert waits for an input of this outage that actually pauses a run.
        if (networkAlerted_ || paused.empty()) return;
        networkAlerted_ = true;
        fx.emplace_back(Effect::RaiseAlert{PolicyTexts::networkAlert(now, paused)});
        return;
    }

    if (!networkLostSince_) return;
    networkLostSince_.reset();
    networkAlerted_ = false;
    // Still hot with the lid closed: keep those runs paused until it cools down.
    const bool heatHoldsOver = hotSince_ && system_.lidClosed;
    for (const RunKey& key : sortedKeys()) {
        Run& run = runs_.at(key);
        if (run.pauseReason != PauseReason::network) continue;
        if (heatHoldsOver)
            run.pauseReason = PauseReason::thermal;
        else
            resume(key, now, fx);
    }
}

} // namespace orvia
