#include "OrviaDaemon/ApprovalCoordinator.hpp"

namespace orvia {

void ApprovalCoordinator::finish(std::map<std::string, Pending>::iterator entry, const Outcome& outcome) {
    Pending ended = std::move(entry->second);
    pending_.erase(entry);
    if (awaitingText && awaitingText->id == ended.ticket.id) awaitingText.reset();
    if (ended.reply) ended.reply(outcome);
}

void ApprovalCoordinator::registerTicket(const ApprovalTicket& ticket, double timeout, Date now, Reply reply,
                                         std::set<std::string> channels) {
    if (auto earlier = pending_.find(ticket.id); earlier != pending_.end()) {
        Pending replaced = std::move(earlier->second);
        pending_.erase(earlier);
        if (replaced.reply) replaced.reply(ApprovalDecision::noDecision);
    }
    pending_[ticket.id] =
        Pending{ticket, std::move(reply), addingSeconds(now, timeout), QuestionState{}, std::move(channels)};
}

std::optional<ApprovalTicket> ApprovalCoordinator::ticket(const std::string& id) const {
    auto found = pending_.find(id);
    if (found == pending_.end()) return std::nullopt;
    return found->second.ticket;
}

std::optional<ApprovalCoordinator::QuestionState> ApprovalCoordinator::questionState(const std::string& id) const {
    auto found = pending_.find(id);
    if (found == pending_.end()) return std::nullopt;
    return found->second.questions;
}

std::set<std::string> ApprovalCoordinator::channels(const std::string& id) const {
    auto found = pending_.find(id);
    if (found == pending_.end()) return {};
    return found->second.channels;
}

std::optional<ApprovalTicket> ApprovalCoordinator::resolve(const std::string& id, ApprovalDecision decision,
                                                           std::optional<std::string> reason, Unanswered why) {
    auto found = pending_.find(id);
    if (found == pending_.end()) return std::nullopt;
    ApprovalTicket ticket = found->second.ticket;
    finish(found, Decided(decision, std::move(reason), why));
    return ticket;
}

void ApprovalCoordinator::toggle(const std::string& id, int option) {
    auto found = pending_.find(id);
    if (found == pending_.end()) return;
    auto& selected = found->second.questions.selected;
    if (!selected.erase(option)) selected.insert(option);
}

std::optional<ApprovalCoordinator::Answers> ApprovalCoordinator::answer(const std::string& id,
                                                                        const std::string& text) {
    auto found = pending_.find(id);
    if (found == pending_.end() || !found->second.ticket.questions) return std::nullopt;
    const auto& questions = *found->second.ticket.questions;
    auto& state = found->second.questions;
    if (state.current < 0 || static_cast<std::size_t>(state.current) >= questions.size()) return std::nullopt;
    if (awaitingText && awaitingText->id == id) awaitingText.reset();
    state.answers[questions[static_cast<std::size_t>(state.current)].question] = text;
    state.current += 1;
    state.selected.clear();
    if (static_cast<std::size_t>(state.current) < questions.size()) return std::nullopt;
    Answers answers = state.answers;
    finish(found, answers);
    return answers;
}

std::vector<ApprovalTicket> ApprovalCoordinator::expire(Date now, bool all) {
    std::vector<std::string> selected;
    for (const auto& [id, entry] : pending_)
        if (all || now >= entry.deadline) selected.push_back(id);
    std::vector<ApprovalTicket> ended;
    for (const auto& id : selected) {
        // An earlier reply may already have ended it.
        auto found = pending_.find(id);
        if (found == pending_.end()) continue;
        ended.push_back(found->second.ticket);
        const bool late = now >= found->second.deadline;
        finish(found, Decided(ApprovalDecision::noDecision, std::nullopt,
                              late ? Unanswered::timedOut : Unanswered::atComputer));
    }
    return ended;
}

void ApprovalCoordinator::cancel(const RunKey& run) {
    std::vector<std::string> selected;
    for (const auto& [id, entry] : pending_)
        if (entry.ticket.run == run) selected.push_back(id);
    for (const auto& id : selected)
        if (auto found = pending_.find(id); found != pending_.end())
            finish(found, Decided(ApprovalDecision::noDecision, std::nullopt, Unanswered::gone));
}

std::vector<ApprovalTicket> ApprovalCoordinator::tickets() const {
    std::vector<ApprovalTicket> all;
    for (const auto& [id, entry] : pending_) all.push_back(entry.ticket);
    return all;
}

bool ApprovalCoordinator::hasPending(const RunKey& run) const {
    for (const auto& [id, entry] : pending_)
        if (entry.ticket.run == run) return true;
    return false;
}

} // namespace orvia
