#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "OrviaCore/ApprovalTicket.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/RunKey.hpp"

namespace orvia {

/// The register of tickets waiting for an answer from the phone. Each entry
/// leaves exactly once, and at that moment its waiting hook is answered
/// exactly once: with the decision, the answers to all its questions, or
/// "noDecision". Lives in memory on the service queue only; takes no lock.
class ApprovalCoordinator {
public:
    /// The answers to a question ticket, question text to answer text.
    using Answers = std::map<std::string, std::string>;
    /// Why a ticket ended with no answer: it waits at this computer now,
    /// its time ran out, or nobody waits for it any more.
    enum class Unanswered { atComputer, timedOut, gone };
    /// A decision with the words the agent is given for it, when they are
    /// not the usual ones, and for noDecision why the ticket ended.
    struct Decided {
        ApprovalDecision decision;
        std::optional<std::string> reason;
        Unanswered why = Unanswered::atComputer;

        Decided(ApprovalDecision decision, std::optional<std::string> reason = std::nullopt,
                Unanswered why = Unanswered::atComputer)
            : decision(decision), reason(std::move(reason)), why(why) {}
        bool operator==(const Decided&) const = default;
    };
    /// What a waiting hook receives.
    using Outcome = std::variant<Decided, Answers>;
    using Reply = std::function<void(const Outcome&)>;

    /// Progress through a ticket's questions.
    struct QuestionState {
        /// The question being asked, from 0.
        int current = 0;
        /// Options ticked so far in the current (multiple-choice) question.
        std::set<int> selected;
        Answers answers;

        bool operator==(const QuestionState&) const = default;
    };

    /// The question whose answer the next plain chat text is.
    struct AwaitingText {
        std::string id;
        int question = 0;

        bool operator==(const AwaitingText&) const = default;
    };

    /// Stores the ticket with its deadline `now` + `timeout` and the names of
    /// the channels it is offered on. A ticket already pending under the same
    /// id is answered with noDecision first, so its hook never waits for ever.
    void registerTicket(const ApprovalTicket& ticket, double timeout, Date now, Reply reply,
                        std::set<std::string> channels = {});

    std::optional<ApprovalTicket> ticket(const std::string& id) const;
    std::optional<QuestionState> questionState(const std::string& id) const;
    /// The names of the channels the entry was offered on; none when no
    /// entry has that id.
    std::set<std::string> channels(const std::string& id) const;

    /// Ends the entry with `decision` (and `reason`, the agent's words for
    /// it, and `why` for noDecision); returns its ticket, or nothing (and
    /// does nothing) when no such entry waits.
    std::optional<ApprovalTicket> resolve(const std::string& id, ApprovalDecision decision,
                                          std::optional<std::string> reason = std::nullopt,
                                          Unanswered why = Unanswered::atComputer);

    /// Ticks or unticks an option of the current question; no range check.
    void toggle(const std::string& id, int option);

    /// Records `text` as the answer to the current question and moves on.
    /// Returns all answers, after answering the hook with them, when this
    /// was the last question; otherwise nothing.
    std::optional<Answers> answer(const std::string& id, const std::string& text);

    /// Ends the entries whose deadline has come (at or before `now`), or all
    /// of them, each answered with noDecision (timed out, or else waiting
    /// at this computer); returns their tickets.
    std::vector<ApprovalTicket> expire(Date now, bool all);

    /// Ends every entry of the run with noDecision: nobody waits for them.
    void cancel(const RunKey& run);

    /// Every waiting ticket, sorted by id as text.
    std::vector<ApprovalTicket> tickets() const;

    bool hasPending(const RunKey& run) const;

    /// Set by the phone command handler; cleared whenever its ticket leaves
    /// or gets an answer.
    std::optional<AwaitingText> awaitingText;

private:
    struct Pending {
        ApprovalTicket ticket;
        Reply reply;
        Date deadline;
        QuestionState questions;
        std::set<std::string> channels;
    };

    /// Removes the entry, clears `awaitingText` when it names it, then
    /// calls its reply: the reply sees the register without it.
    void finish(std::map<std::string, Pending>::iterator entry, const Outcome& outcome);

    std::map<std::string, Pending> pending_;
};

} // namespace orvia
