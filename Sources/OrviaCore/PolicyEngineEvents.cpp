// Runs from agent events: creation, status changes, turn ends and removal.

#include <algorithm>

#include "OrviaCore/PolicyEngine.hpp"
#include "OrviaCore/PolicyTexts.hpp"

namespace orvia {

namespace {

using Kind = AgentEvent::Kind;

static_assert(PolicyEngine::maxRuns == 1000, "tooManyRunsReason names the bound");

// Events that only a running agent sends.
bool showsRunning(Kind kind) {
    return kind == Kind::promptSubmitted || kind == Kind::toolStarted || kind == Kind::toolFinished ||
           kind == Kind::toolFailed;
}

} // namespace

void PolicyEngine::apply(const AgentEvent& event, Date now, Effects& fx) {
    const RunKey key = event.runKey();
    if (!runs_.contains(key)) {
        if (event.kind == Kind::sessionEnded) return;
        if (!makeRoom(now, fx)) {
            noteNotOpened(key);
            return;
        }
        runs_.emplace(key, Run(key, now));
        noteOpened(key);
        fx.emplace_back(Effect::AppendJournal{PolicyTexts::runStartedEntry(now, key, event.cwd)});
    }

    // Work on a copy: alert titles name the run as it stood before this event.
    Run run = runs_.at(key);
    // A paused run with a process had that process stopped. An event already
    // on its way when the freeze happened can still take the run out of
    // paused; without a thaw its processes would stay stopped for good.
    const bool frozen = run.isFrozen();
    const int32_t frozenPid = frozen ? *run.pid : 0;
    auto thawIfFrozen = [&] {
        if (frozen) fx.emplace_back(Effect::Thaw{key, frozenPid});
    };

    run.lastEventAt = now;
    if (event.cwd) run.cwd = event.cwd;
    if (event.pid) run.pid = event.pid;
    if (event.sharedProcess) run.sharedProcess = true;
    if (event.transcriptPath) run.transcriptPath = event.transcriptPath;
    // Only what the texts show is kept: a flood of long messages costs little.
    if (event.message && !event.message->empty())
        run.lastMessage = PolicyTexts::shownLastMessage(*event.message);
    else if (event.kind == Kind::permissionRequested)
        // A request says what it waits for in its own words, or not at all:
        // never in those of an earlier one.
        run.lastMessage.reset();

    if (run.status == RunStatus::paused && showsRunning(event.kind)) {
        thawIfFrozen();
        markResumed(run, now);
    }

    switch (event.kind) {
    case Kind::sessionStarted:
    case Kind::activity:
        break;
    case Kind::promptSubmitted:
        // An open turn keeps its start.
        if (!run.turnStartWorkingSeconds) run.turnStartWorkingSeconds = run.workingSeconds;
        run.stuck.noteProgress(now);
        run.stuckFlagged = false;
        setStatus(run, RunStatus::working, now);
        break;
    case Kind::toolStarted:
        run.toolInFlight = true;
        run.toolCount += 1;
        if (event.tool) run.stuck.record(*event.tool, now);
        setStatus(run, RunStatus::working, now);
        break;
    case Kind::toolFinished:
        run.toolInFlight = false;
        if (event.tool && event.tool->isFileWrite) {
            run.fileWrites += 1;
            run.stuck.noteProgress(now);
            run.stuckFlagged = false;
        }
        setStatus(run, RunStatus::working, now);
        break;
    case Kind::toolFailed:
        // A failed file write is no progress.
        run.toolInFlight = false;
        setStatus(run, RunStatus::working, now);
        break;
    case Kind::permissionRequested:
    case Kind::needsAttention:
        if (run.status == RunStatus::paused || run.status == RunStatus::waiting) break;
        setStatus(run, RunStatus::waiting, now);
        run.waitingSince = now;
        fx.emplace_back(Effect::RaiseAlert{
            PolicyTexts::permissionAlert(key, displayName(key), now, event.message,
                                         event.tool ? std::optional<std::string>(event.tool->name) : std::nullopt)});
        break;
    case Kind::turnStopped:
        run.toolInFlight = false;
        if (run.status == RunStatus::idle) {
            run.turnStartWorkingSeconds.reset();
            break;
        }
        if (run.status == RunStatus::paused) thawIfFrozen();
        finishTurn(run, now, fx);
        break;
    case Kind::sessionEnded:
        runs_.at(key) = std::move(run);
        end(key, event.message ? *event.message : std::string("session ended"), now, fx);
        return;
    }
    runs_.at(key) = std::move(run);
}

void PolicyEngine::noteNotOpened(const RunKey& key) {
    if (notOpened_.size() >= maxRunsNotOpenedCounted || !notOpened_.insert(std::hash<RunKey>{}(key)).second) return;
    if (auto found = notOpenedByAgent_.find(key.agent); found != notOpenedByAgent_.end())
        ++found->second;
    else if (notOpenedByAgent_.size() < maxAgentsNotOpenedCounted)
        notOpenedByAgent_.emplace(key.agent, 1);
}

void PolicyEngine::noteOpened(const RunKey& key) {
    if (notOpened_.empty() || notOpened_.erase(std::hash<RunKey>{}(key)) == 0) return;
    auto found = notOpenedByAgent_.find(key.agent);
    if (found == notOpenedByAgent_.end()) return;
    if (--found->second == 0) notOpenedByAgent_.erase(found);
}

void PolicyEngine::finishTurn(Run& run, Date now, Effects& fx) {
    run.turnsCompleted += 1;
    std::optional<TimeInterval> turnWork;
    if (run.turnStartWorkingSeconds) turnWork = run.workingSeconds - *run.turnStartWorkingSeconds;
    fx.emplace_back(Effect::AppendJournal{PolicyTexts::turnFinishedEntry(now, run)});
    fx.emplace_back(Effect::RaiseAlert{PolicyTexts::finishedAlert(run, displayName(run.key), turnWork)});
    run.turnStartWorkingSeconds.reset();
    // A paused run's pause record stays open.
    setStatus(run, RunStatus::idle, now);
}

void PolicyEngine::end(const RunKey& key, const std::string& reason, Date now, Effects& fx) {
    auto node = runs_.extract(key);
    if (node.empty()) return;
    const Run& run = node.mapped();
    if (run.isFrozen()) fx.emplace_back(Effect::Thaw{key, *run.pid});
    fx.emplace_back(Effect::AppendJournal{PolicyTexts::runEndedEntry(now, run, reason)});
    // The run is gone, so its name is the agent alone.
    if (run.status == RunStatus::working || run.status == RunStatus::paused)
        fx.emplace_back(Effect::RaiseAlert{PolicyTexts::stoppedMidRunAlert(key, displayName(key), now, reason)});
}

bool PolicyEngine::makeRoom(Date now, Effects& fx) {
    // Only idle runs make room: the others hold the computer, wait for the
    // user or are paused, and a paused run is never continued for it.
    while (runs_.size() >= maxRuns) {
        const auto oldest = leastRecentIdleRun();
        if (oldest == runs_.end()) return false;
        auto node = runs_.extract(oldest);
        fx.emplace_back(Effect::AppendJournal{
            PolicyTexts::runEndedEntry(now, node.mapped(), std::string(PolicyTexts::tooManyRunsReason))});
    }
    return true;
}

PolicyEngine::Runs::const_iterator PolicyEngine::leastRecentIdleRun() const {
    auto oldest = runs_.end();
    for (auto it = runs_.begin(); it != runs_.end(); ++it) {
        if (it->second.status != RunStatus::idle) continue;
        if (oldest == runs_.end() || it->second.lastEventAt < oldest->second.lastEventAt ||
            (it->second.lastEventAt == oldest->second.lastEventAt &&
             it->first.description() < oldest->first.description()))
            oldest = it;
    }
    return oldest;
}

bool PolicyEngine::hasRoomFor(const RunKey& key) const {
    return runs_.size() < maxRuns || runs_.contains(key) || leastRecentIdleRun() != runs_.end();
}

void PolicyEngine::markResumed(Run& run, Date now) {
    if (!run.pauses.empty() && !run.pauses.back().resumedAt) run.pauses.back().resumedAt = now;
    run.stuck.noteProgress(now);
    run.stuckFlagged = false;
    run.lastEventAt = now;
    setStatus(run, RunStatus::working, now);
}

} // namespace orvia
