#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "OrviaCore/JoinedText.hpp"
#include "OrviaCore/LastPathComponent.hpp"
#include "OrviaCore/PolicyTexts.hpp"
#include "OrviaCore/RemoteCommand.hpp"
#include "OrviaCore/Report.hpp"
#include "OrviaCore/UnicodeText.hpp"
#include "OrviaDaemon/Daemon.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaDaemon/PhoneQuestions.hpp"
#include "OrviaKit/PhoneApprovalHold.hpp"
#include "OrviaKit/RemoteReplies.hpp"
#include "OrviaKit/SafeElement.hpp"

namespace orvia {

// The phone side of the service: approvals taken to the phone and the phone's
// commands.

namespace {

/// The shortest and longest wait for the phone, whatever the grace setting.
constexpr double minimumPhoneWait = 60;
constexpr double maximumPhoneWait = 840;

/// What the agent is told when the request is denied at this computer.
constexpr const char* deniedHere = "Denied in Orvia.";

/// "<b>Claude</b> · folder": the run as the pause and resume notes name it.
std::string runLabel(const RunKey& key, const std::vector<Run>& runs) {
    std::string label = "<b>" + RemoteReply::escape(UnicodeText::capitalized(key.agent.rawValue)) + "</b>";
    auto run = std::find_if(runs.begin(), runs.end(), [&](const Run& candidate) { return candidate.key == key; });
    if (run != runs.end() && run->cwd) label += " · " + RemoteReply::escape(lastPathComponent(*run->cwd));
    return label;
}

/// What a pause did: "⏸ Paused all agents" when every run it meant stopped,
/// else the runs it stopped, or that nothing could be paused; then a line
/// for each run it could not stop, with the engine's reason.
std::string pauseNote(const std::optional<RunKey>& target, const Decision& decision, const std::vector<Run>& runs) {
    std::vector<std::string> paused;
    for (const auto& effect : decision.effects)
        if (const auto* freeze = std::get_if<Effect::Freeze>(&effect)) paused.push_back(runLabel(freeze->run, runs));
    std::vector<std::string> refused;
    for (const auto& alert : decision.alerts())
        if (PolicyTexts::isPauseFailedAlert(alert))
            refused.push_back("Can't pause " + runLabel(*alert.run, runs) + ": " + RemoteReply::escapeMarkup(alert.body));

    std::string note;
    if (paused.empty())
        note = "⏸ Nothing could be paused";
    else if (!target && refused.empty())
        note = "⏸ Paused all agents";
    else
        note = "⏸ Paused " + joined(paused, ", ");
    for (const auto& line : refused) note += "\n" + line;
    return note;
}

/// What a resume did: "▶️ Resumed all agents" when it meant every run and
/// continued at least one, else the runs it continued, or that none of the
/// runs it meant was paused.
std::string resumeNote(const std::optional<RunKey>& target, const Decision& decision, const std::vector<Run>& runs) {
    std::vector<std::string> resumed;
    for (const auto& effect : decision.effects)
        if (const auto* thaw = std::get_if<Effect::Thaw>(&effect)) resumed.push_back(runLabel(thaw->run, runs));
    if (resumed.empty()) return "▶️ Nothing was paused";
    if (!target) return "▶️ Resumed all agents";
    return "▶️ Resumed " + joined(resumed, ", ");
}

/// The "Approve?" message of a permission ticket: the call whole, its main
/// text (for a shell, its command) and then each other field of its input
/// on a line of its own, "name: value", everything as the terminal shows it.
Alert approvalAlert(const ApprovalTicket& ticket) {
    std::string body = PolicyTexts::ticketSubject(ticket.run.agent, ticket.cwd);
    body += " wants to use " + UnicodeText::controlsEscaped(ticket.toolName);
    std::vector<std::string> call;
    for (const auto& line : ticket.callLines()) call.push_back(UnicodeText::controlsEscaped(line));
    if (!call.empty()) body += ":\n" + joined(call, "\n");
    return Alert{.id = "approval-" + ticket.id,
                 .title = "Approve?",
                 .body = body,
                 .level = Alert::Level::warning,
                 .category = Alert::Category::approval,
                 .run = ticket.run,
                 .actions = {AlertAction{"✅ Approve", "approve:" + ticket.id},
                             AlertAction{"⛔️ Deny", "deny:" + ticket.id}}};
}

int64_t workingCount(const std::vector<Run>& runs) {
    return std::count_if(runs.begin(), runs.end(), [](const Run& run) { return run.status == RunStatus::working; });
}

/// The reply drawn as the request's copy on `channel`, when the command came
/// through one.
RemoteReply asCopy(RemoteReply reply, const std::string& id, const RemoteChannel* channel) {
    if (channel) reply.copyOf = id;
    return reply;
}

RemoteReplies::Unanswered unanswered(ApprovalCoordinator::Unanswered why) {
    switch (why) {
    case ApprovalCoordinator::Unanswered::atComputer: return RemoteReplies::Unanswered::atComputer;
    case ApprovalCoordinator::Unanswered::timedOut: return RemoteReplies::Unanswered::timedOut;
    case ApprovalCoordinator::Unanswered::gone: return RemoteReplies::Unanswered::gone;
    }
    return RemoteReplies::Unanswered::gone;
}

std::optional<int64_t> decimal(const std::string& text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

} // namespace

std::vector<std::shared_ptr<RemoteChannel>> Daemon::questionChannels(const ApprovalTicket& ticket) const {
    std::vector<std::shared_ptr<RemoteChannel>> able;
    for (const auto& channel : channels_)
        if (takesAnswers(*channel) && PhoneQuestions::completes(*channel, ticket)) able.push_back(channel);
    return able;
}

RemoteReply Daemon::questionFor(const RemoteChannel* channel, const ApprovalTicket& ticket, int64_t index,
                                const std::set<int64_t>& selected) {
    if (channel)
        if (auto carried = PhoneQuestions::carried(*channel, ticket, index, selected)) return *carried;
    return RemoteReplies::question(ticket, index, selected);
}

void Daemon::redrawQuestion(const std::string& id, const ApprovalTicket& ticket, int64_t index,
                            const std::set<int64_t>& selected) {
    const auto offered = approvals_.channels(id);
    for (const auto& channel : channels_)
        if (channel.get() != answering_ && offered.contains(channel->name()))
            channel->placeOnCopy(id, questionFor(channel.get(), ticket, index, selected));
}

void Daemon::endCopies(const ApprovalTicket& ticket, const ApprovalCoordinator::Outcome& outcome) {
    RemoteReply ended;
    if (const auto* answers = std::get_if<ApprovalCoordinator::Answers>(&outcome)) {
        ended = RemoteReplies::answered(ticket, *answers);
    } else {
        const auto& decided = std::get<ApprovalCoordinator::Decided>(outcome);
        ended = decided.decision == ApprovalDecision::noDecision
                    ? RemoteReplies::unanswered(unanswered(decided.why))
                    : RemoteReplies::approval(decided.decision == ApprovalDecision::allow, ticket.toolName);
    }
    // The answering channel's own copy is drawn by its reply.
    for (const auto& channel : channels_)
        if (channel.get() != answering_) channel->placeOnCopy(ticket.id, ended);
}

bool Daemon::answersFrom(const std::string& id, const RemoteChannel* channel) const {
    return !channel || approvals_.channels(id).contains(channel->name());
}

bool Daemon::takeToPhone(const ApprovalTicket& ticket, Date now, const Send& send, const OnHangUp& onHangUp) {
    judgeConfigFile(false);
    if (!config_.remote.remoteApprovals || channels_.empty() || !userAway()) return false;
    // The phone shows the whole call or question, or is not asked: what it
    // shows is what runs, and what it offers is what the agent is told.
    if (!ticket.showsCallWhole()) {
        Log::info("approval " + ticket.id + " stays at the computer: " +
                  (ticket.cut ? "it was cut to reach the service"
                              : "its hook did not write the call by this version's rule"));
        return false;
    }
    const std::string kind = ticket.isQuestion() ? "question " : "approval ";
    std::vector<std::shared_ptr<RemoteChannel>> offered;
    std::copy_if(channels_.begin(), channels_.end(), std::back_inserter(offered),
                 [&](const auto& channel) { return takesAnswers(*channel); });
    if (offered.empty()) {
        Log::info(kind + ticket.id + " stays at the computer: others may have read the ntfy topic");
        return false;
    }
    std::optional<Alert> alert;
    if (!ticket.isQuestion()) {
        alert = approvalAlert(ticket);
        if (!std::all_of(offered.begin(), offered.end(),
                         [&](const auto& channel) { return channel->showsWhole(*alert); })) {
            Log::info("approval " + ticket.id + " stays at the computer: the phone cannot show its call whole");
            return false;
        }
    } else if (!RemoteReplies::questionsTellApart(ticket)) {
        // The agent keys the answers by the question's text.
        Log::info("question " + ticket.id + " stays at the computer: two of its questions have the same text");
        return false;
    } else if ((offered = questionChannels(ticket)).empty()) {
        Log::info("question " + ticket.id + " stays at the computer: the phone cannot show it whole");
        // Its answers fit on no channel: each says to answer here, in place
        // of the "needs you", when it shows that whole.
        auto notice = [&](const RemoteChannel& channel) {
            return RemoteReplies::questionElsewhere(ticket, {}, !takesAnswers(channel));
        };
        if (std::ranges::all_of(*ticket.questions, RemoteReplies::optionsTellApart) &&
            std::ranges::all_of(channels_, [&](const auto& channel) { return channel->showsWhole(notice(*channel)); })) {
            for (const auto& channel : channels_) channel->send(notice(*channel));
            toldToAnswerHere_ = ticket.run;
        }
        return false;
    }
    std::set<std::string> offeredNames;
    for (const auto& channel : offered) offeredNames.insert(channel->name());

    std::string hold = PhoneApprovalHold::id(ticket.id);
    double timeout = std::clamp(config_.policy.permissionGrace, minimumPhoneWait, maximumPhoneWait);
    approvals_.registerTicket(
        ticket, timeout, now,
        [send, hold, ticket, weak = weak_from_this()](const ApprovalCoordinator::Outcome& outcome) {
            // The agent hears its answer before the hold goes and whatever that sets off.
            auto decided = std::get_if<ApprovalCoordinator::Decided>(&outcome);
            if (decided)
                send(DaemonResponse::Approval{decided->decision, decided->reason});
            else
                send(DaemonResponse::Answers{std::get<ApprovalCoordinator::Answers>(outcome)});
            auto self = weak.lock();
            if (!self) return;
            const RunKey& run = ticket.run;
            self->heldForPhone_.erase(run);
            self->feed(PolicyInput::Command{UserCommand::Hold{hold, std::nullopt}});
            // Answered: the agent carries on, and its next request is news.
            const bool answered = !decided || decided->decision != ApprovalDecision::noDecision;
            if (answered && !self->approvals_.hasPending(run)) self->feed(PolicyInput::Answered{run});
            self->endCopies(ticket, outcome);
        },
        offeredNames);
    feed(PolicyInput::Command{UserCommand::Hold{hold, addingSeconds(now, timeout)}});
    if (onHangUp) {
        // Nobody waits for the answer any more: end the ticket and its hold
        // now, not at the deadline, and leave no decision in the journal.
        onHangUp([id = ticket.id, weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->enqueue([id](Daemon& daemon) {
                    if (daemon.approvals_.resolve(id, ApprovalDecision::noDecision, std::nullopt,
                                                  ApprovalCoordinator::Unanswered::gone))
                        Log::info("approval " + id + " cancelled: its hook hung up");
                });
        });
    }

    // Neither shown at this computer nor subject to the notify setting.
    std::vector<std::string> elsewhere;
    for (const auto& channel : offered) elsewhere.push_back(channel->shownName());
    for (const auto& channel : channels_) {
        if (offeredNames.contains(channel->name())) {
            if (alert)
                channel->sendCopy(ticket.id, *alert);
            else
                channel->sendCopy(ticket.id, questionFor(channel.get(), ticket, 0, {}));
        } else if (alert) {
            // Only a channel that carries notices only is left out.
            Alert notice = *alert;
            notice.actions.clear();
            notice.body += "\n\n" + RemoteReplies::noticesOnly(elsewhere);
            channel->sendCopy(ticket.id, notice);
        } else {
            channel->sendCopy(ticket.id, RemoteReplies::questionElsewhere(ticket, elsewhere, !takesAnswers(*channel)));
        }
    }
    return true;
}

void Daemon::bringBackFromPhone(const std::string& why) {
    // Taken first: each ticket's reply drops its run's held alert.
    auto held = std::exchange(heldForPhone_, {});
    const Date now = services_.now();
    for (const auto& ticket : approvals_.expire(now, true)) {
        Log::info((ticket.isQuestion() ? "question " : "approval ") + ticket.id + " back at the computer: " + why);
        journal_.append(JournalEntry{.date = now,
                                     .kind = JournalEntry::Kind::approval,
                                     .run = ticket.run,
                                     .reason = "fallback",
                                     .detail = ticket.toolName});
        // The agent waits here now: say so as for a request never on the phone.
        if (auto alert = held.extract(ticket.run)) post(alert.mapped());
    }
}

void Daemon::handleRemote(const std::string& text, std::function<void(const RemoteReply&)> reply,
                          CommandOrigin origin, const RemoteChannel* channel) {
    auto command = RemoteCommand::parse(text);
    const auto* report = command ? std::get_if<RemoteCommand::Report>(&static_cast<const RemoteCommand::variant&>(*command))
                                 : nullptr;
    if (!report) {
        reply(handleRemote(text, origin, channel));
        return;
    }
    const int64_t hours = report->hours;
    buildReport(reportStart(hours), [weak = weak_from_this(), hours, reply = std::move(reply)](const Report& built) {
        // Channels are driven from the service queue only.
        if (auto self = weak.lock())
            self->enqueue([reply, answer = RemoteReplies::report(built, hours)](Daemon&) { reply(answer); });
    });
}

Date Daemon::reportStart(int64_t hours) const { return addingSeconds(services_.now(), -double(hours) * 3600); }

RemoteReply Daemon::handleRemote(const std::string& text, CommandOrigin origin, const RemoteChannel* channel) {
    struct Answering {
        const RemoteChannel*& now;
        const RemoteChannel* before;
        ~Answering() { now = before; }
    } answering{answering_, std::exchange(answering_, channel)};
    auto command = RemoteCommand::parse(text);
    // Whoever may have read the topic could have sent it.
    const bool noticesOnly = channel && !takesAnswers(*channel);
    if (approvals_.awaitingText && !text.starts_with("/") && !command) {
        auto awaiting = *approvals_.awaitingText;
        if (noticesOnly) return RemoteReplies::notChangedFromNotices();
        if (!answersFrom(awaiting.id, channel)) return RemoteReplies::questionNotHere();
        return advanceQuestion(awaiting.id, awaiting.question, UnicodeText::trimmed(text),
                               RemoteReply::Placement::newMessage(), channel);
    }
    if (!command) return RemoteReplies::unknown(text);
    if (noticesOnly && command->changesWhatRuns()) return RemoteReplies::notChangedFromNotices();

    const auto runs = engine_.sortedRuns();
    return std::visit(
        [&](const auto& c) -> RemoteReply {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, RemoteCommand::Report>) {
                Date since = reportStart(c.hours);
                auto report = Report::build(journal_.entries(since), since, services_.now(), engine_.sortedRuns());
                return RemoteReplies::report(report, c.hours);
            } else if constexpr (std::is_same_v<C, RemoteCommand::Pause> || std::is_same_v<C, RemoteCommand::Resume>) {
                constexpr bool pause = std::is_same_v<C, RemoteCommand::Pause>;
                auto key = RemoteCommand::resolve(c.target, runs);
                if (!key) return RemoteReplies::noMatch(c.target.value_or(""));
                std::string note;
                if constexpr (pause) {
                    note = pauseNote(*key, feed(PolicyInput::Command{UserCommand::PauseRun{*key}}), runs);
                } else {
                    note = resumeNote(*key, feed(PolicyInput::Command{UserCommand::ResumeRun{*key}}), runs);
                }
                auto reply = RemoteReplies::status(statusToTell(), note, services_.now());
                reply.toast = pause ? "Paused" : "Resumed";
                return reply;
            } else if constexpr (std::is_same_v<C, RemoteCommand::StayAwake>) {
                Date until = addingSeconds(services_.now(), double(c.minutes) * 60);
                feed(PolicyInput::Command{UserCommand::StayAwake{until}});
                return RemoteReplies::stayAwake(c.minutes, until, RemoteReplies::notHeld(statusToTell()));
            } else if constexpr (std::is_same_v<C, RemoteCommand::Release>) {
                feed(PolicyInput::Command{UserCommand::StayAwake{std::nullopt}});
                return RemoteReplies::released(statusToTell());
            } else if constexpr (std::is_same_v<C, RemoteCommand::Sleep>) {
                int64_t working = workingCount(runs);
                if (!c.confirmed && working > 0) return RemoteReplies::confirmSleep(working);
                feed(PolicyInput::Command{UserCommand::SleepNow{}});
                return RemoteReplies::sleeping();
            } else if constexpr (std::is_same_v<C, RemoteCommand::Approve> || std::is_same_v<C, RemoteCommand::Deny>) {
                constexpr bool allow = std::is_same_v<C, RemoteCommand::Approve>;
                // Only a permission request, from where it was asked, ends so.
                const auto waiting = approvals_.ticket(c.requestID);
                if (!waiting) return RemoteReplies::approvalGone();
                if (!answersFrom(c.requestID, channel))
                    return waiting->isQuestion() ? RemoteReplies::questionNotHere() : RemoteReplies::requestNotHere();
                if (waiting->isQuestion()) return RemoteReplies::notItsAnswer(true);
                // The agent hears where the denial came from; the phone's keeps the usual words.
                std::optional<std::string> reason;
                if (!allow && origin == CommandOrigin::thisComputer) reason = deniedHere;
                auto ticket = approvals_.resolve(c.requestID, allow ? ApprovalDecision::allow : ApprovalDecision::deny,
                                                 std::move(reason));
                if (!ticket) return RemoteReplies::approvalGone();
                journal_.append(JournalEntry{.date = services_.now(),
                                             .kind = JournalEntry::Kind::approval,
                                             .run = ticket->run,
                                             .reason = allow ? "allow" : "deny",
                                             .detail = ticket->toolName});
                return asCopy(RemoteReplies::approval(allow, ticket->toolName), c.requestID, channel);
            } else if constexpr (std::is_same_v<C, RemoteCommand::Enable>) {
                auto changed = config_;
                changed.policy.enabled = c._0;
                apply(changed);
                return RemoteReplies::enabled(c._0, RemoteReplies::notHeld(statusToTell()));
            } else if constexpr (std::is_same_v<C, RemoteCommand::Answer>) {
                return answerQuestion(c.requestID, c.question, c.choice, channel);
            } else if constexpr (std::is_same_v<C, RemoteCommand::Help>) {
                return RemoteReplies::help();
            } else if constexpr (std::is_same_v<C, RemoteCommand::Status>) {
                return RemoteReplies::status(statusToTell(), std::nullopt, services_.now());
            } else {
                static_assert(std::is_same_v<C, RemoteCommand::Cancel>);
                return RemoteReplies::cancelled();
            }
        },
        static_cast<const RemoteCommand::variant&>(*command));
}

DaemonStatus Daemon::statusToTell() {
    DaemonStatus told = status();
    // A refusal already known (logind's) says nothing of what the desktop
    // will answer: wait for that too, within the bound.
    if (!told.nothingHolds()) return told;
    heartbeat_.beat();
    services_.power->settle();
    heartbeat_.beat();
    return status();
}

RemoteReply Daemon::answerQuestion(const std::string& id, int64_t question, const std::string& choice,
                                   const RemoteChannel* channel) {
    auto ticket = approvals_.ticket(id);
    if (ticket && !ticket->isQuestion())
        return answersFrom(id, channel) ? RemoteReplies::notItsAnswer(false) : RemoteReplies::requestNotHere();
    auto state = approvals_.questionState(id);
    const AgentQuestion* asked = ticket && ticket->questions ? safeElement(*ticket->questions, question) : nullptr;
    if (!asked || !state) return RemoteReplies::approvalGone();
    if (!answersFrom(id, channel)) return RemoteReplies::questionNotHere();

    // Answering at the computer ends the whole request, whichever of its
    // questions it was chosen from: the tray's card knows none of them.
    if (choice == "mac") {
        approvals_.resolve(id, ApprovalDecision::noDecision);
        return asCopy(RemoteReplies::answerAtMac(), id, channel);
    }
    if (question != state->current)
        return RemoteReply{.html = "Already answered.",
                           .buttons = {},
                           .placement = RemoteReply::Placement::stamp("✅ Answered"),
                           .toast = "Already answered",
                           .forceReply = false};

    if (choice == "other") {
        approvals_.awaitingText = ApprovalCoordinator::AwaitingText{id, int(question)};
        auto reply = RemoteReplies::askForText(*ticket, question);
        reply.toast = "Type your answer";
        return reply;
    }
    if (choice == "done") {
        std::vector<int> picked(state->selected.begin(), state->selected.end());
        std::sort(picked.begin(), picked.end());
        std::string labels;
        for (int index : picked) {
            auto option = safeElement(asked->options, index);
            if (!option) continue;
            if (!labels.empty()) labels += ", ";
            labels += option->label;
        }
        if (labels.empty()) {
            auto reply = questionFor(channel, *ticket, question,
                                     std::set<int64_t>(state->selected.begin(), state->selected.end()));
            reply.toast = "Pick at least one";
            return asCopy(std::move(reply), id, channel);
        }
        return advanceQuestion(id, int(question), labels, RemoteReply::Placement::replace(), channel);
    }

    auto index = decimal(choice);
    auto option = index ? safeElement(asked->options, *index) : nullptr;
    if (!option) return RemoteReplies::approvalGone();
    if (asked->multiSelect) {
        // One set of ticks, drawn on every copy, that every Done reads.
        approvals_.toggle(id, int(*index));
        std::set<int64_t> selected;
        if (auto now = approvals_.questionState(id)) selected.insert(now->selected.begin(), now->selected.end());
        redrawQuestion(id, *ticket, question, selected);
        return asCopy(questionFor(channel, *ticket, question, selected), id, channel);
    }
    return advanceQuestion(id, int(question), option->label, RemoteReply::Placement::replace(), channel);
}

RemoteReply Daemon::advanceQuestion(const std::string& id, int question, const std::string& answer,
                                    RemoteReply::Placement placement, const RemoteChannel* channel) {
    auto ticket = approvals_.ticket(id);
    if (!ticket) return RemoteReplies::approvalGone();
    auto result = approvals_.answer(id, answer);
    if (!result) {
        // The next question is drawn on every copy; the answering channel's
        // is its reply.
        redrawQuestion(id, *ticket, question + 1, {});
        auto reply = questionFor(channel, *ticket, question + 1, {});
        reply.placement = std::move(placement);
        reply.toast = "Got it";
        return asCopy(std::move(reply), id, channel);
    }
    journal_.append(JournalEntry{.date = services_.now(),
                                 .kind = JournalEntry::Kind::approval,
                                 .run = ticket->run,
                                 .reason = "answered",
                                 .detail = ticket->toolName});
    auto reply = RemoteReplies::answered(*ticket, *result);
    reply.placement = std::move(placement);
    return asCopy(std::move(reply), id, channel);
}

} // namespace orvia
