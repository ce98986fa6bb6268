#include "OrviaCore/PolicyEngine.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "OrviaCore/PolicyTexts.hpp"

namespace orvia {

PolicyEngine::PolicyEngine(const PolicySettings& settings, const SystemSnapshot& system)
    : system_(system), settings_(settings.sanitized()) {}

Decision PolicyEngine::handle(const PolicyInput& input, Date now) {
    const PowerPlan oldPlan = plan_;
    Effects fx;
    // Credit the time since the last call to the status the run had before
    // this input changes it.
    accrueWorkingTime(now);
    applyInput(input, now, fx);
    runGuards(now, fx);
    PowerPlan newPlan = computePlan(now);
    handleSleepTransition(oldPlan, newPlan, now, fx);
    plan_ = newPlan;
    // Room again: a session turned away opens with its next event.
    if (runs_.size() < maxRuns) {
        notOpened_.clear();
        notOpenedByAgent_.clear();
    }
    return Decision{std::move(newPlan), std::move(fx)};
}

void PolicyEngine::accrueWorkingTime(Date now) {
    for (auto& [key, run] : runs_) {
        creditWorkingTime(run, now);
        run.accountedUntil = std::max(run.accountedUntil, now);
    }
}

void PolicyEngine::creditWorkingTime(Run& run, Date until) const {
    if (run.status != RunStatus::working) return;
    // A run silent past its stale limit is idle from then on: the time after
    // it (the computer asleep, no service running) is no work.
    const TimeInterval limit = staleLimit(run);
    if (secondsBetween(run.lastEventAt, until) > limit) until = addingSeconds(run.lastEventAt, limit);
    if (until > run.accountedUntil) run.workingSeconds += secondsBetween(run.accountedUntil, until);
}

void PolicyEngine::applyInput(const PolicyInput& input, Date now, Effects& fx) {
    std::visit(
        [&](const auto& item) {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, PolicyInput::Agent>) {
                apply(item.event, now, fx);
            } else if constexpr (std::is_same_v<T, PolicyInput::System>) {
                system_ = item.snapshot;
            } else if constexpr (std::is_same_v<T, PolicyInput::Progress>) {
                if (Run* run = find(item.run)) {
                    run->stuck.noteProgress(now);
                    run->stuckFlagged = false;
                }
            } else if constexpr (std::is_same_v<T, PolicyInput::ProcessExited>) {
                const std::string reason(PolicyTexts::processExitedReason);
                for (const auto& key : item.runs) end(key, reason, now, fx);
            } else if constexpr (std::is_same_v<T, PolicyInput::Command>) {
                apply(item.command, now, fx);
            } else if constexpr (std::is_same_v<T, PolicyInput::Settings>) {
                settings_ = item.settings.sanitized();
            } else if constexpr (std::is_same_v<T, PolicyInput::Answered>) {
                // No longer waiting: its next request is news again.
                if (Run* run = find(item.run); run && run->status == RunStatus::waiting) {
                    run->lastEventAt = now;
                    setStatus(*run, RunStatus::working, now);
                }
            } else {
                static_assert(std::is_same_v<T, PolicyInput::Tick>);
                // Nothing to apply: the tick lets the guards and the plan see the new time.
            }
        },
        static_cast<const PolicyInput::variant&>(input));
}

std::vector<Run> PolicyEngine::sortedRuns() const {
    std::vector<Run> sorted;
    sorted.reserve(runs_.size());
    for (const Run* run : sortedRunPointers()) sorted.push_back(*run);
    return sorted;
}

std::vector<const Run*> PolicyEngine::sortedRunPointers() const {
    std::vector<const Run*> sorted;
    sorted.reserve(runs_.size());
    for (const auto& [key, run] : runs_) sorted.push_back(&run);
    // The key texts, which may be long, are formed only for a tie.
    std::sort(sorted.begin(), sorted.end(), [](const Run* a, const Run* b) {
        if (a->startedAt != b->startedAt) return a->startedAt < b->startedAt;
        return a->key.description() < b->key.description();
    });
    return sorted;
}

std::vector<Run*> PolicyEngine::sortedRunPointers() {
    std::vector<Run*> sorted;
    sorted.reserve(runs_.size());
    for (const Run* run : std::as_const(*this).sortedRunPointers()) sorted.push_back(const_cast<Run*>(run));
    return sorted;
}

std::vector<RunKey> PolicyEngine::sortedKeys() const {
    std::vector<RunKey> keys;
    keys.reserve(runs_.size());
    for (const Run* run : sortedRunPointers()) keys.push_back(run->key);
    return keys;
}

Run* PolicyEngine::find(const RunKey& key) {
    auto it = runs_.find(key);
    return it == runs_.end() ? nullptr : &it->second;
}

std::string PolicyEngine::displayName(const RunKey& key) const {
    auto it = runs_.find(key);
    return PolicyTexts::displayName(key.agent, it == runs_.end() ? std::nullopt : it->second.cwd);
}

TimeInterval PolicyEngine::secondsSince(Date& since, Date now) {
    since = std::min(since, now);
    return secondsBetween(since, now);
}

void PolicyEngine::setStatus(Run& run, RunStatus status, Date now) {
    if (run.status == status) return;
    run.status = status;
    run.statusSince = now;
    if (status != RunStatus::waiting) {
        run.waitingSince.reset();
        run.graceExpired = false;
    }
    if (status != RunStatus::paused) run.pauseReason.reset();
}

} // namespace orvia
