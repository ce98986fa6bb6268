#include <malloc.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "OrviaAgents/ProviderRegistry.hpp"
#include "OrviaCore/Overloaded.hpp"
#include "OrviaCore/PolicyTexts.hpp"
#include "OrviaCore/Report.hpp"
#include "OrviaCore/StatusLine.hpp"
#include "OrviaDaemon/Daemon.hpp"
#include "OrviaDaemon/Journal.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaKit/ConfigStore.hpp"
#include "OrviaKit/DaemonRequest.hpp"
#include "OrviaKit/OrviaVersion.hpp"

namespace orvia {

namespace {

/// What `encode` writes; empty when it cannot write it.
std::string orEmpty(const std::function<std::string()>& encode) {
    try {
        return encode();
    } catch (const std::exception&) {
        return {};
    }
}

/// The compact response line; empty when it cannot be encoded.
std::string encoded(const DaemonResponse& response) {
    return orEmpty([&] { return OrviaJSON::encode(toJSON(response), false); });
}

// Each piece of a report comes of a journal line and takes at most about two
// and a half times its length (a run's summary of its shortest entry), and
// the journal reads at most two generations of `keptBound`.
static_assert(DaemonResponse::maxLineBytes > 3 * 2 * Journal::keptBound);

/// The same for a report, written straight to text; an error where the
/// report would pass what a client reads, which a journal within its bounds
/// never makes.
std::string encoded(const DaemonResponse::Report& response) {
    std::string text = orEmpty([&] { return encodedText(response); });
    if (text.size() < DaemonResponse::maxLineBytes) return text;
    return encoded(DaemonResponse::Error{"the report is too long to send; ask for fewer hours"});
}

/// The answer when replies hold all the memory kept for them.
ReplyLine busy() {
    return ReplyLine(encoded(DaemonResponse::Error{"the background service is busy; try again in a moment"}));
}

/// What a report's build freed goes back to the system. Its line lives on
/// in a mapping of its own; the pieces its summaries and the live runs left
/// between what the heaps still hold would otherwise stay the service's, and
/// each build after it would take fresh room beside them. Reports are rare:
/// a status, asked every few seconds, keeps its heap warm instead.
void giveBackBuildingMemory() { ::malloc_trim(0); }

/// The least a status or report is taken to need before one was built.
constexpr std::size_t leastReplyBytes = 64 * 1024;

} // namespace

void Daemon::handle(const std::string& line, Reply reply, OnHangUp onHangUp) {
    auto respond = [&](const DaemonResponse& response) { reply(ReplyLine(encoded(response))); };
    DaemonRequest request;
    try {
        request = OrviaJSON::decode<DaemonRequest>(line);
    } catch (const std::exception&) {
        respond(DaemonResponse::Error{"bad request"});
        return;
    }
    std::visit(Overloaded{
                   [&](const DaemonRequest::Ping&) { respond(DaemonResponse::Ok{}); },
                   [&](const DaemonRequest::Hook& hook) {
                       handleHook(
                           hook.events, hook.approval,
                           [reply](const DaemonResponse& response) { reply(ReplyLine(encoded(response))); },
                           onHangUp);
                   },
                   [&](const DaemonRequest::Status&) { answerStatus(std::move(reply)); },
                   [&](const DaemonRequest::Command& command) {
                       feed(PolicyInput::Command{command.command});
                       respond(DaemonResponse::Ok{});
                   },
                   [&](const DaemonRequest::RemoteCommand& command) {
                       handleRemote(
                           command.text,
                           [reply](const RemoteReply& answer) {
                               reply(ReplyLine(encoded(DaemonResponse::Text{RemoteReply::plain(answer.html)})));
                           },
                           CommandOrigin::thisComputer);
                   },
                   [&](const DaemonRequest::GetConfig&) { respond(DaemonResponse::Config{config_}); },
                   [&](const DaemonRequest::SetConfig& set) {
                       if (auto failure = apply(set.config))
                           respond(DaemonResponse::Error{"the settings could not be saved (" + *failure +
                                                         "); they hold until the service restarts"});
                       else
                           respond(DaemonResponse::Config{config_});
                   },
                   [&](const DaemonRequest::Report& report) { answerReport(report.since, std::move(reply)); },
                   [&](const DaemonRequest::TestNotification&) {
                       Alert alert{.id = "test",
                                   .title = "Test from Orvia",
                                   .body = "Notifications are working.",
                                   .level = Alert::Level::info,
                                   .category = Alert::Category::system};
                       if (config_.localNotifications) services_.showNotification(alert);
                       sendToChannels(alert);
                       std::string names;
                       for (const auto& channel : channels_) names += ", " + channel->name();
                       respond(DaemonResponse::Text{channels_.empty()
                                                        ? "Sent local notification (no remote channel configured)."
                                                        : "Sent to: local" + names});
                   },
               },
               request);
}

void Daemon::buildReport(Date since, std::function<void(Report)> done, std::function<void()> starting) {
    services_.reportQueue->async([weak = weak_from_this(), since, now = services_.now(),
                                  liveRuns = Report::liveState(engine_.runs()), done = std::move(done),
                                  starting = std::move(starting)] {
        if (starting) starting();
        // The journal is the one member read here; it guards itself.
        auto self = weak.lock();
        if (!self) return;
        Report::Builder builder(since, now);
        self->journal_.forEachEntry(since, [&](const JournalEntry& entry) { builder.add(entry); });
        done(std::move(builder).finish(liveRuns));
    });
}

void Daemon::answerStatus(Reply reply) {
    if (statusWaiting_ && statusWaiting_->join(reply)) return;
    statusWaiting_ = std::make_shared<WaitingReplies>();
    statusWaiting_->join(reply);
    // After the requests already queued, which join it.
    enqueue([waiting = statusWaiting_](Daemon& daemon) { daemon.sendStatus(*waiting); });
}

void Daemon::sendStatus(WaitingReplies& waiting) {
    waiting.start();
    if (statusWaiting_.get() == &waiting) statusWaiting_.reset();
    // While it is built, a status takes about three times its line: the
    // record, its JSON and the line itself.
    std::optional<ReplyLine> line;
    const std::size_t bytes = std::min(3 * std::max(lastStatusBytes_, leastReplyBytes), replyMemory_->bound());
    if (auto building = replyMemory_->take(bytes))
        line = ReplyLine::counted(encoded(DaemonResponse::Status{status()}), std::move(*building));
    if (!line) {
        waiting.send(busy());
        return;
    }
    lastStatusBytes_ = line->size();
    waiting.send(*line);
}

void Daemon::answerReport(Date since, Reply reply) {
    std::erase_if(reportsWaiting_, [](const auto& entry) { return entry.second->started(); });
    if (auto found = reportsWaiting_.find(since); found != reportsWaiting_.end() && found->second->join(reply)) return;
    // While it waits, a report holds what it reads of the live runs; while
    // it is built, about twice its line: its summaries and the line.
    std::size_t bytes = 2 * std::max(lastReportBytes_.load(), leastReplyBytes);
    for (const auto& [key, run] : engine_.runs()) bytes += sizeof(Run) + key.session.size() + key.agent.rawValue.size();
    // The longest report still fits, alone.
    auto hold = replyMemory_->take(std::min(bytes, replyMemory_->bound()));
    if (!hold) {
        reply(busy());
        return;
    }
    auto waiting = std::make_shared<WaitingReplies>();
    waiting->join(reply);
    reportsWaiting_[since] = waiting;
    buildReport(
        since,
        [weak = weak_from_this(), waiting, hold = std::make_shared<ReplyMemory::Hold>(std::move(*hold))](Report built) {
            auto line = ReplyLine::counted(encoded(DaemonResponse::Report{std::move(built)}), std::move(*hold));
            if (auto self = weak.lock(); self && line) self->lastReportBytes_ = line->size();
            waiting->send(line ? *line : busy());
            giveBackBuildingMemory();
        },
        [waiting] { waiting->start(); });
}

DaemonStatus Daemon::status() const {
    DaemonStatus status;
    status.version = std::string(OrviaVersion::current);
    auto runs = engine_.sortedRuns();
    bool enabled = engine_.settings().enabled;
    // What the helper could not take on (a lid lock logind refused) is not
    // claimed, though the engine asks for it.
    const PowerPlan plan = services_.power->inForce(engine_.plan());
    status.enabled = enabled;
    // The texts of a view alone take at least this much of the status; once
    // the views pass what a status holds, the rest are left out unbuilt.
    std::size_t textBytes = 0;
    for (const auto& run : runs) {
        if (textBytes > DaemonStatus::maxEncodedBytes) {
            ++status.runsLeftOut;
            continue;
        }
        DaemonStatus::RunView view{.run = run};
        if (view.run.lastMessage) view.run.lastMessage = PolicyTexts::shownLastMessage(*view.run.lastMessage);
        if (const auto* provider = ProviderRegistry::provider(run.key.agent))
            view.resumeCommand = provider->resumeCommand(run.key.session, run.cwd);
        const auto size = [](const std::optional<std::string>& text) { return text ? text->size() : 0; };
        textBytes += view.run.key.session.size() + size(view.run.cwd) + size(view.run.transcriptPath) +
                     size(view.run.lastMessage) + size(view.resumeCommand);
        status.runs.push_back(std::move(view));
    }
    status.system = engine_.system();
    status.plan = plan;
    status.stayAwakeUntil = engine_.stayAwakeUntil();
    status.helperInstalled = services_.helperInstalled();
    for (const auto& channel : channels_) status.remoteChannels.push_back(channel->name());
    status.pendingApprovals = approvals_.tickets();
    status.supervised = services_.supervised;
    status.awakeHold = services_.power->awakeHold();
    status.configProblem = configProblem_;
    status.runsNotOpened = engine_.runsNotOpened();
    for (const auto& [agent, count] : engine_.runsNotOpenedByAgent()) status.runsNotOpenedByAgent[agent.rawValue] = count;
    status.connectionsTurnedAway = connections_->turnedAwayCount();
    status.exposedSecrets = exposure_.note(config_.remote);
    const auto logRotation = services_.logRotationProblem ? services_.logRotationProblem() : std::nullopt;
    for (const auto& problem : {services_.logProblem, logRotation, openRuns_.refusal(), openRuns_.problem(),
                                frozen_.refusal(), frozen_.problem(), journal_.refusal(), journal_.problem(),
                                exposure_.refusal(), exposure_.problem()})
        if (problem) status.fileProblems.push_back(*problem);
    if (fileWatch_) status.fileWatchNote = fileWatch_->shortNote();
    // Built last: it says whether what the plan wants actually holds.
    status.headline = StatusLine::render(runs, status.system, plan, enabled, status.nothingHolds());
    status.fitWithin(DaemonStatus::maxEncodedBytes);
    return status;
}

std::optional<std::string> Daemon::apply(const OrviaConfig& config) {
    bool remoteChanged = !(config.remote == config_.remote);
    config_ = config;
    defaultsStandIn_ = false;
    std::optional<std::string> failure;
    try {
        ConfigStore::save(config_, services_.locations.config);
        configProblem_.reset();
    } catch (const std::exception& error) {
        // The new settings hold in memory until the next start.
        failure = error.what();
        Log::info("could not save the settings: " + *failure);
    }
    feed(PolicyInput::Settings{config_.policy});
    const auto standing = configRefusal_;
    judgeConfigFile(true);
    // A change of the file's standing has rebuilt the channels already.
    if (remoteChanged && standing == configRefusal_) configureRemote();
    return failure;
}

} // namespace orvia
