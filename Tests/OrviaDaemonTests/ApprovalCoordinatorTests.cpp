#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "OrviaDaemon/ApprovalCoordinator.hpp"

namespace orvia {
namespace {

using Outcome = ApprovalCoordinator::Outcome;
using Answers = ApprovalCoordinator::Answers;

Date at(double seconds) { return dateFromSeconds(seconds); }

ApprovalTicket permission(const std::string& id, const RunKey& run = RunKey{AgentKind("claude"), "s1"}) {
    return ApprovalTicket{.id = id, .run = run, .toolName = "Bash", .summary = "rm -rf build", .cwd = "/w/app"};
}

ApprovalTicket questions(const std::string& id, std::vector<std::string> texts) {
    auto ticket = permission(id);
    ticket.toolName = "AskUserQuestion";
    ticket.questions = std::vector<AgentQuestion>{};
    for (auto& text : texts) ticket.questions->push_back(AgentQuestion{.question = text, .options = {{"A"}, {"B"}}});
    return ticket;
}

/// Records every reply call by ticket id, and what the register looked like
/// from inside the reply.
struct ApprovalCoordinatorTests : ::testing::Test {
    ApprovalCoordinator approvals;
    std::vector<std::pair<std::string, Outcome>> replies;
    std::vector<bool> stillPendingInsideReply;

    ApprovalCoordinator::Reply recorder(const std::string& id) {
        return [this, id](const Outcome& outcome) {
            replies.emplace_back(id, outcome);
            stillPendingInsideReply.push_back(approvals.ticket(id).has_value());
        };
    }

    void add(const ApprovalTicket& ticket, double timeout = 300, Date now = at(1000)) {
        approvals.registerTicket(ticket, timeout, now, recorder(ticket.id));
    }
};

TEST_F(ApprovalCoordinatorTests, ResolveAnswersOnceAfterTheEntryIsGone) {
    add(permission("a1"));
    EXPECT_EQ(approvals.ticket("a1"), permission("a1"));
    EXPECT_EQ(approvals.questionState("a1"), ApprovalCoordinator::QuestionState{});

    EXPECT_EQ(approvals.resolve("a1", ApprovalDecision::allow), permission("a1"));
    EXPECT_EQ(approvals.resolve("a1", ApprovalDecision::deny), std::nullopt);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (std::pair<std::string, Outcome>{"a1", ApprovalDecision::allow}));
    EXPECT_EQ(stillPendingInsideReply, std::vector<bool>{false});
    EXPECT_EQ(approvals.ticket("a1"), std::nullopt);
    EXPECT_EQ(approvals.questionState("a1"), std::nullopt);
}

TEST_F(ApprovalCoordinatorTests, RegisteringAnIdAlreadyPendingAnswersTheEarlierHookFirst) {
    add(permission("a1"));
    approvals.awaitingText = ApprovalCoordinator::AwaitingText{"a1", 0};
    auto second = permission("a1", RunKey{AgentKind("codex"), "s2"});
    approvals.registerTicket(second, 60, at(2000),
                             [this](const Outcome& outcome) { replies.emplace_back("second", outcome); });
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (std::pair<std::string, Outcome>{"a1", ApprovalDecision::noDecision}));
    EXPECT_EQ(approvals.ticket("a1"), second);
    EXPECT_TRUE(approvals.awaitingText.has_value());

    approvals.expire(at(2060), false);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].first, "second");
}

TEST_F(ApprovalCoordinatorTests, ResolveClearsTheAwaitedTextOfItsTicketOnly) {
    add(questions("q1", {"One?", "Two?"}));
    add(permission("p2"));
    approvals.awaitingText = ApprovalCoordinator::AwaitingText{"q1", 1};
    approvals.resolve("p2", ApprovalDecision::deny);
    EXPECT_TRUE(approvals.awaitingText.has_value());
    approvals.resolve("q1", ApprovalDecision::noDecision);
    EXPECT_FALSE(approvals.awaitingText.has_value());
}

TEST_F(ApprovalCoordinatorTests, ExpireEndsEntriesWhoseDeadlineHasCome) {
    add(permission("due"), 300, at(1000));
    add(permission("later"), 301, at(1000));
    EXPECT_EQ(approvals.expire(at(1300), false), std::vector{permission("due")});
    EXPECT_EQ(approvals.tickets(), std::vector{permission("later")});
    const ApprovalCoordinator::Decided timedOut{ApprovalDecision::noDecision, std::nullopt,
                                               ApprovalCoordinator::Unanswered::timedOut};
    EXPECT_EQ(replies, (std::vector<std::pair<std::string, Outcome>>{{"due", timedOut}}));
}

TEST_F(ApprovalCoordinatorTests, ExpireAllAnswersEveryTicketWithNoDecisionQuestionsIncluded) {
    add(questions("q1", {"One?", "Two?"}));
    approvals.answer("q1", "A");
    add(permission("p2"));
    approvals.awaitingText = ApprovalCoordinator::AwaitingText{"q1", 1};
    auto ended = approvals.expire(at(0), true);
    EXPECT_EQ(ended.size(), 2u);
    EXPECT_TRUE(approvals.tickets().empty());
    EXPECT_FALSE(approvals.awaitingText.has_value());
    ASSERT_EQ(replies.size(), 2u);
    for (const auto& [id, outcome] : replies) EXPECT_EQ(outcome, Outcome(ApprovalDecision::noDecision)) << id;
    EXPECT_EQ(stillPendingInsideReply, (std::vector<bool>{false, false}));
}

TEST_F(ApprovalCoordinatorTests, AnswersWalkTheQuestionsAndHandOverTheMapAtTheLast) {
    add(questions("q1", {"Colour?", "Size?", "Colour?"}));
    approvals.awaitingText = ApprovalCoordinator::AwaitingText{"q1", 0};
    approvals.toggle("q1", 1);
    EXPECT_EQ(approvals.answer("q1", "red"), std::nullopt);
    EXPECT_FALSE(approvals.awaitingText.has_value());
    auto state = approvals.questionState("q1");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->current, 1);
    EXPECT_TRUE(state->selected.empty());
    EXPECT_EQ(approvals.answer("q1", "large"), std::nullopt);
    EXPECT_TRUE(replies.empty());

    // The same question text twice keeps the later answer.
    Answers expected{{"Colour?", "blue"}, {"Size?", "large"}};
    EXPECT_EQ(approvals.answer("q1", "blue"), expected);
    EXPECT_EQ(replies, (std::vector<std::pair<std::string, Outcome>>{{"q1", expected}}));
    EXPECT_EQ(stillPendingInsideReply, std::vector<bool>{false});
    EXPECT_EQ(approvals.answer("q1", "again"), std::nullopt);
    EXPECT_EQ(replies.size(), 1u);
}

TEST_F(ApprovalCoordinatorTests, AnswerLeavesAPermissionTicketPending) {
    add(permission("p1"));
    auto empty = permission("p2");
    empty.questions = std::vector<AgentQuestion>{};
    add(empty);
    EXPECT_EQ(approvals.answer("p1", "yes"), std::nullopt);
    EXPECT_EQ(approvals.answer("p2", "yes"), std::nullopt);
    EXPECT_EQ(approvals.answer("missing", "yes"), std::nullopt);
    EXPECT_EQ(approvals.tickets().size(), 2u);
    EXPECT_TRUE(replies.empty());
}

TEST_F(ApprovalCoordinatorTests, ToggleFlipsAnOptionAndIgnoresUnknownIds) {
    add(questions("q1", {"Pick?"}));
    approvals.toggle("q1", 2);
    approvals.toggle("q1", 0);
    EXPECT_EQ(approvals.questionState("q1")->selected, (std::set<int>{0, 2}));
    approvals.toggle("q1", 2);
    EXPECT_EQ(approvals.questionState("q1")->selected, (std::set<int>{0}));
    approvals.toggle("missing", 1);
    EXPECT_EQ(approvals.questionState("missing"), std::nullopt);
}

TEST_F(ApprovalCoordinatorTests, CancelEndsEveryTicketOfThatRunOnly) {
    add(permission("a1", RunKey{AgentKind("claude"), "s1"}));
    add(permission("a2", RunKey{AgentKind("claude"), "s1"}));
    add(permission("b1", RunKey{AgentKind("claude"), "s2"}));
    add(permission("c1", RunKey{AgentKind("codex"), "s1"}));
    EXPECT_TRUE(approvals.hasPending(RunKey{AgentKind("claude"), "s1"}));
    EXPECT_FALSE(approvals.hasPending(RunKey{AgentKind("claude"), "s3"}));
    approvals.cancel(RunKey{AgentKind("claude"), "s1"});
    EXPECT_FALSE(approvals.hasPending(RunKey{AgentKind("claude"), "s1"}));
    EXPECT_TRUE(approvals.hasPending(RunKey{AgentKind("claude"), "s2"}));
    EXPECT_TRUE(approvals.hasPending(RunKey{AgentKind("codex"), "s1"}));
    // Nobody waits for them any more.
    const ApprovalCoordinator::Decided gone{ApprovalDecision::noDecision, std::nullopt,
                                           ApprovalCoordinator::Unanswered::gone};
    EXPECT_EQ(replies, (std::vector<std::pair<std::string, Outcome>>{{"a1", gone}, {"a2", gone}}));
}

TEST_F(ApprovalCoordinatorTests, AnEntryKeepsTheChannelsItWasOfferedOnUntilItEnds) {
    approvals.registerTicket(questions("q", {"One?", "Two?"}), 300, at(1000), recorder("q"), {"telegram", "ntfy"});
    EXPECT_EQ(approvals.channels("q"), (std::set<std::string>{"ntfy", "telegram"}));
    approvals.answer("q", "A");
    EXPECT_EQ(approvals.channels("q"), (std::set<std::string>{"ntfy", "telegram"}));
    approvals.answer("q", "B");
    EXPECT_TRUE(approvals.channels("q").empty());
    EXPECT_TRUE(approvals.channels("unknown").empty());
}

TEST_F(ApprovalCoordinatorTests, TicketsAreSortedByIdAsText) {
    add(permission("abc9"));
    add(permission("abc10"));
    add(permission("abb"));
    std::vector<std::string> ids;
    for (const auto& ticket : approvals.tickets()) ids.push_back(ticket.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"abb", "abc10", "abc9"}));
}

TEST_F(ApprovalCoordinatorTests, AReplyMayReadAndChangeTheRegister) {
    // A reply feeds the engine, whose alerts ask the register again.
    add(permission("x"));
    approvals.registerTicket(permission("y"), 300, at(1000), [this](const Outcome&) {
        replies.emplace_back("y", ApprovalDecision::noDecision);
        EXPECT_FALSE(approvals.hasPending(RunKey{AgentKind("claude"), "s1"}) && approvals.ticket("y"));
        approvals.resolve("x", ApprovalDecision::deny);
    });
    approvals.expire(at(5000), false);
    EXPECT_TRUE(approvals.tickets().empty());
    EXPECT_EQ(replies.size(), 2u);
}

} // namespace
} // namespace orvia
