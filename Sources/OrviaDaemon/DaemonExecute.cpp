#include <cmath>
#include <limits>

#include "OrviaCore/JoinedText.hpp"
#include "OrviaCore/Overloaded.hpp"
#include "OrviaCore/PolicyTexts.hpp"
#include "OrviaDaemon/Daemon.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaPlatform/ProcessFreezer.hpp"

namespace orvia {

namespace {

/// Seconds cut to whole ones for a log line; never undefined for odd settings.
long long wholeSeconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    if (seconds >= 9.2e18) return std::numeric_limits<long long>::max();
    if (seconds <= -9.2e18) return std::numeric_limits<long long>::min();
    return static_cast<long long>(seconds);
}

/// A run ended to make room for a new one: journaled, but not a log line each.
bool endedForRoom(const JournalEntry& entry) {
    return entry.kind == JournalEntry::Kind::runEnded && entry.reason == PolicyTexts::tooManyRunsReason;
}

std::string journalLine(const JournalEntry& entry) {
    return "journal " + std::string(rawValue(entry.kind)) + " " + (entry.run ? entry.run->description() : "") + " " +
           entry.reason.value_or("") + " " + entry.detail.value_or("");
}

} // namespace

void Daemon::noteRunBound() {
    if (saidRunBound_) return;
    saidRunBound_ = true;
    Log::info("keeping at most " + std::to_string(PolicyEngine::maxRuns) +
              " open runs: each new one ends the idle run heard from least recently (journal runEnded " +
              std::string(PolicyTexts::tooManyRunsReason) + "), without a line each here");
}

void Daemon::noteConnectionsTurnedAway() {
    const std::size_t count = connections_->turnedAwayCount();
    if (count == turnedAwayAtTick_) {
        saidTurnedAway_ = false;
        return;
    }
    turnedAwayAtTick_ = count;
    if (saidTurnedAway_) return;
    saidTurnedAway_ = true;
    Log::info("turning connections away: clients hold as many open as the service keeps (" +
              std::to_string(connections_->most()) +
              "), so that its own work has descriptors left; the status counts them");
}

void Daemon::noteRunsNotOpened() {
    if (engine_.runsNotOpened() == 0) {
        saidRunsNotOpened_ = false;
        return;
    }
    if (saidRunsNotOpened_) return;
    saidRunsNotOpened_ = true;
    Log::info("opening no new runs: the " + std::to_string(PolicyEngine::maxRuns) +
              " open runs all work, wait for you or are paused, so none ends to make room; the status counts the "
              "new runs not opened");
}

void Daemon::writeJournal(const JournalEntry& entry, bool mayRotate) {
    journal_.append(entry, mayRotate);
    Log::info(journalLine(entry));
}

void Daemon::execute(const Decision& decision) {
    std::optional<std::string> sleepReason;
    // Entries that come together (many runs ending at once) are one append.
    std::vector<JournalEntry> entries;
    auto writeEntries = [&] {
        if (entries.empty()) return;
        journal_.append(entries);
        entries.clear();
    };
    for (const auto& effect : decision.effects) {
        if (!std::holds_alternative<Effect::AppendJournal>(effect)) writeEntries();
        std::visit(Overloaded{
                       [&](const Effect::Freeze& freeze) { this->freeze(freeze.run, freeze.pid); },
                       [&](const Effect::Thaw& thaw) {
                           // Continued before forgotten: a crash in between
                           // leaves a record that the next start continues again.
                           reachPausePoint("thawing");
                           ProcessFreezer::thaw(thaw.pid, frozen_.live(thaw.run), services_.processes);
                           reachPausePoint("thawed");
                           frozen_.remove(thaw.run);
                           Log::info("thawed " + thaw.run.description());
                       },
                       [&](const Effect::RaiseAlert& raise) { post(raise.alert); },
                       [&](const Effect::AppendJournal& append) {
                           if (endedForRoom(append.entry))
                               noteRunBound();
                           else
                               Log::info(journalLine(append.entry));
                           entries.push_back(append.entry);
                       },
                       [&](const Effect::SleepNow& sleep) { sleepReason = sleep.reason; },
                   },
                   effect);
    }
    writeEntries();

    if (engine_.runs().size() < PolicyEngine::maxRuns) saidRunBound_ = false;
    noteRunsNotOpened();

    bool releasing = sleepReason || (appliedPlan_.preventIdleSleep && !decision.plan.preventIdleSleep) ||
                     (appliedPlan_.disableLidSleep && !decision.plan.disableLidSleep);
    double wait = config_.remote.deliverBeforeSleep;
    wait = std::isnan(wait) || wait <= 0 ? 0 : std::min(wait, deliveryWaitLimit);
    // Once shutdown has begun nothing waits for the phone: stopped agents
    // must be continued before the supervisor's patience runs out.
    if (releasing && wait > 0 && !channels_.empty() && !shuttingDown_) {
        heartbeat_.beat();
        if (!services_.flushOutbox(wait)) Log::info("some phone alerts were still sending when the computer was released");
        heartbeat_.beat();
    }

    // The locks carry the reasons as people read them, never a hold's id.
    DaemonStatus held;
    held.plan = decision.plan;
    held.pendingApprovals = approvals_.tickets();
    PowerPlan plan = decision.plan;
    plan.reasons = held.holdingReasons();
    services_.power->apply(plan);
    heartbeat_.beat();
    appliedPlan_ = decision.plan;
    noteAwakeHold();

    if (sleepReason) {
        Log::info("sleeping now: " + *sleepReason);
        services_.power->sleepNow();
        heartbeat_.beat();
    }
}

void Daemon::noteAwakeHold() {
    auto hold = services_.power->awakeHold();
    std::optional<std::string> problem = hold ? hold->problem : std::nullopt;
    if (problem == loggedAwakeProblem_) return;
    if (problem)
        Log::info("can't keep the computer awake: " + *problem);
    else if (loggedAwakeProblem_ && hold && !hold->holders.empty())
        Log::info("holding the computer awake again: " + joined(hold->holders, ", "));
    loggedAwakeProblem_ = problem;
}

void Daemon::freeze(const RunKey& run, int32_t root) {
    // Recorded (and synced) before stopped, so a crash at any moment leaves
    // the next start a record of every stopped process.
    bool recorded = false;
    auto record = [&](const std::vector<ProcessIdentity>& processes) {
        std::vector<FrozenProcess> entries;
        for (const auto& process : processes)
            entries.push_back({.pid = process.pid, .startTime = process.startTime, .root = process.pid == root});
        frozen_.add(run, entries);
        recorded = true;
        reachPausePoint("recorded");
    };
    auto pids = ProcessFreezer::freeze(root, services_.processes, record);
    if (!recorded) frozen_.add(run, {});
    reachPausePoint("froze");
    Log::info("froze " + run.description() + " (" + std::to_string(pids.size()) + " processes)");
}

void Daemon::reachPausePoint(std::string_view step) {
    if (services_.pausePoint) services_.pausePoint(step);
}

void Daemon::post(const Alert& alert) {
    if (alert.category == Alert::Category::permission && alert.run && approvals_.hasPending(*alert.run)) {
        // The phone's message stands in for it, unless the request comes back here.
        heldForPhone_.insert_or_assign(*alert.run, alert);
        return;
    }
    if (heldStops_ && heldStops_->hold(alert)) return;
    if (config_.localNotifications) services_.showNotification(alert);
    // The phone was told already where to answer the question it is for.
    if (alert.category == Alert::Category::permission && alert.run && alert.run == toldToAnswerHere_) return;

    const auto& remote = config_.remote;
    bool send = false;
    if (alert.category == Alert::Category::finished) {
        if (!remote.notifyOnFinish) return;
        double worked = alert.workSeconds.value_or(std::numeric_limits<double>::infinity());
        send = remote.finishMinSeconds <= worked;
        if (!send && !channels_.empty())
            Log::info("finished alert not sent to phone: worked " + std::to_string(wholeSeconds(worked)) +
                      "s, minimum " + std::to_string(wholeSeconds(remote.finishMinSeconds)) + "s");
    } else {
        switch (remote.notifyWhen) {
        case RemoteSettings::NotifyWhen::always:
            send = true;
            break;
        case RemoteSettings::NotifyWhen::never:
            break;
        case RemoteSettings::NotifyWhen::away:
            send = userAway() || alert.level == Alert::Level::critical;
            break;
        }
    }
    if (send) sendToChannels(alert);
}

} // namespace orvia
