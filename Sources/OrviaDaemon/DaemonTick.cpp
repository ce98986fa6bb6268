#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "OrviaCore/PolicyTexts.hpp"
#include "OrviaCore/UnicodeText.hpp"
#include "OrviaDaemon/Daemon.hpp"

namespace orvia {

namespace {

/// The phone's notice that a ticket fell back to the machine.
Alert timedOutAlert(const ApprovalTicket& ticket) {
    std::string body = PolicyTexts::ticketSubject(ticket.run.agent, ticket.cwd);
    if (ticket.isQuestion())
        body += " is now waiting at the computer for your answer.";
    else
        body += " is now waiting at the computer to use " + UnicodeText::controlsEscaped(ticket.toolName) + ".";
    return Alert{.id = "approval-timeout-" + ticket.id,
                 .title = ticket.isQuestion() ? "Question timed out" : "Approval timed out",
                 .body = body,
                 .level = Alert::Level::warning,
                 .category = Alert::Category::system,
                 .run = ticket.run};
}

} // namespace

void Daemon::tick() {
    Date now = services_.now();
    heartbeat_.beat();
    noteConnectionsTurnedAway();
    // A file loosened since the last tick stops the phone before anything below can use it.
    judgeConfigFile(true);

    auto snapshot = services_.sample(services_.power->helperReachable(), now);
    feed(PolicyInput::System{snapshot});

    endExitedRuns(now);

    const auto& system = engine_.system();
    bool all =
        !services_.forceAway && !system.lidClosed && !system.screenLocked && system.userIdleSeconds < backAtMachineIdle;
    for (const auto& ticket : approvals_.expire(now, all)) {
        journal_.append(JournalEntry{.date = now,
                                     .kind = JournalEntry::Kind::approval,
                                     .run = ticket.run,
                                     .reason = "fallback",
                                     .detail = ticket.toolName});
        if (!all) sendToChannels(timedOutAlert(ticket));
    }

    if (fileWatch_) {
        std::set<std::string> roots;
        for (const auto& [key, run] : engine_.runs())
            if (run.status == RunStatus::working && run.cwd) roots.insert(*run.cwd);
        fileWatch_->sync(roots);
    }

    feed(PolicyInput::Tick{});
}

void Daemon::endExitedRuns(Date now) {
    // One pass over the runs, cheap per run: however many end, their
    // decision is one, with one journal write, one save of the open runs and
    // one alert.
    auto exited = openRuns_.exitedRuns(engine_.runs());
    if (exited.empty()) return;
    // In the order the status lists them.
    std::ranges::sort(exited, [](const Run* a, const Run* b) {
        return a->startedAt != b->startedAt ? a->startedAt < b->startedAt : a->key < b->key;
    });
    PolicyInput::ProcessExited input;
    std::unordered_map<RunKey, std::optional<std::string>> folders;
    input.runs.reserve(exited.size());
    for (const Run* run : exited) {
        input.runs.push_back(run->key);
        folders.emplace(run->key, run->cwd);
    }
    for (const auto& key : input.runs) approvals_.cancel(key);
    // An agent process with many sessions ends them all at once: one alert says so.
    heldStops_.emplace();
    feed(input);
    const AlertBatch stops = std::move(*heldStops_);
    heldStops_.reset();
    auto folderOf = [&](const RunKey& key) {
        auto found = folders.find(key);
        return found == folders.end() ? std::nullopt : found->second;
    };
    if (auto alert = stops.release(folderOf, std::string(PolicyTexts::processExitedReason), now)) post(*alert);
}

void Daemon::makeRoomFor(const std::vector<AgentEvent>& events, Date now) {
    const bool wanted = std::ranges::any_of(events, [&](const AgentEvent& event) {
        return event.kind != AgentEvent::Kind::sessionEnded && !engine_.hasRoomFor(event.runKey());
    });
    if (!wanted || (roomSearchedAt_ && std::abs(secondsBetween(*roomSearchedAt_, now)) < roomSearchInterval)) return;
    roomSearchedAt_ = now;
    endExitedRuns(now);
}

void Daemon::fileChanged(const std::string& root) {
    Date now = services_.now();
    if (auto last = lastProgress_.find(root);
        last != lastProgress_.end() && secondsBetween(last->second, now) < progressInterval)
        return;
    lastProgress_[root] = now;
    std::vector<RunKey> working;
    for (const auto& [key, run] : engine_.runs())
        if (run.cwd == root) working.push_back(key);
    for (const auto& key : working) feed(PolicyInput::Progress{key});
}

} // namespace orvia
