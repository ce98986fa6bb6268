// Runs an earlier service held open, taken up or ended by a starting one.

#include <algorithm>

#include "OrviaCore/PolicyEngine.hpp"
#include "OrviaCore/PolicyTexts.hpp"

namespace orvia {

namespace {

/// Every time of the run later than `now` becomes `now`.
void noTimeAfter(Run& run, Date now) {
    for (Date* time : {&run.startedAt, &run.lastEventAt, &run.statusSince, &run.accountedUntil,
                       &run.stuck.lastProgressAt})
        *time = std::min(*time, now);
    if (run.waitingSince) run.waitingSince = std::min(*run.waitingSince, now);
    for (auto& pause : run.pauses) {
        pause.at = std::min(pause.at, now);
        if (pause.resumedAt) pause.resumedAt = std::min(*pause.resumedAt, now);
    }
}

} // namespace

std::vector<Effect> PolicyEngine::takeUp(Run run, Date seenUntil, Date now) {
    countSeenTime(run, seenUntil, now);
    // Its processes stood stopped until now, so it had no working time to count.
    if (run.status == RunStatus::paused) markResumed(run, now);
    const RunKey key = run.key;
    auto [taken, inserted] = runs_.insert_or_assign(key, std::move(run));
    Effects fx;
    staleGuard(taken->second, now, fx);
    return fx;
}

JournalEntry PolicyEngine::endGoneRun(Run run, Date seenUntil, Date now) const {
    countSeenTime(run, seenUntil, now);
    return PolicyTexts::runEndedEntry(now, run, std::string(PolicyTexts::processExitedReason));
}

void PolicyEngine::countSeenTime(Run& run, Date seenUntil, Date now) const {
    noTimeAfter(run, now);
    // No service saw the time after `seenUntil`.
    creditWorkingTime(run, std::min(seenUntil, now));
    run.accountedUntil = now;
}

} // namespace orvia
