#include <gtest/gtest.h>

#include "OrviaDaemon/PhoneQuestions.hpp"
#include "OrviaKit/RemoteReplies.hpp"
#include "OrviaRemote/NtfyChannel.hpp"
#include "OrviaRemote/TelegramChannel.hpp"

namespace orvia {
namespace {

AgentQuestion asking(std::string text, std::vector<std::string> labels, bool multiSelect = false) {
    AgentQuestion question{.question = std::move(text), .header = std::nullopt, .options = {}, .multiSelect = multiSelect};
    for (auto& label : labels) question.options.push_back({std::move(label)});
    return question;
}

ApprovalTicket questions(std::vector<AgentQuestion> asked) {
    return ApprovalTicket{.id = "a1b2c3d4e5",
                          .run = RunKey{AgentKind::claude(), "s1"},
                          .toolName = "AskUserQuestion",
                          .summary = "",
                          .cwd = std::nullopt,
                          .questions = std::move(asked)};
}

std::vector<std::string> labels(const RemoteReply& reply) {
    std::vector<std::string> shown;
    for (const auto& row : reply.buttons)
        for (const auto& button : row) shown.push_back(button.label);
    return shown;
}

// Neither channel sends anything here: only what they would carry is asked.
std::shared_ptr<NtfyChannel> ntfy() { return NtfyChannel::make("http://127.0.0.1:9", "alerts", "alerts-ctl"); }

// ntfy's three actions hold the options and Done first, then "At the
// computer", then "Other"; a question whose options and Done are more than
// three is not carried.
TEST(PhoneQuestions, NtfyCarriesTheOptionsAndDoneFirstThenAtTheComputerThenOther) {
    const auto channel = ntfy();
    ASSERT_TRUE(channel);
    struct Case {
        const char* name;
        AgentQuestion question;
        std::optional<std::vector<std::string>> buttons;
    };
    const Case cases[] = {
        {"one option", asking("Go on?", {"Yes"}), {{"1. Yes", "\u270D\uFE0F Other", "\U0001F4BB At the computer"}}},
        {"two options", asking("Go on?", {"Yes", "No"}), {{"1. Yes", "2. No", "\U0001F4BB At the computer"}}},
        {"three options", asking("Which?", {"A", "B", "C"}), {{"1. A", "2. B", "3. C"}}},
        {"two of several", asking("Which?", {"Lint", "Tests"}, true),
         {{"\u25FB\uFE0F Lint", "\u25FB\uFE0F Tests", "\u2705 Done"}}},
        {"four options", asking("Which?", {"A", "B", "C", "D"}), std::nullopt},
        {"three of several", asking("Which?", {"A", "B", "C"}, true), std::nullopt},
        {"options that look alike", asking("Which?", {"Delete all backups", "D\u0435lete all backups"}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ticket = questions({c.question});
        const auto carried = PhoneQuestions::carried(*channel, ticket, 0, {});
        ASSERT_EQ(carried.has_value(), c.buttons.has_value());
        if (carried) {
            EXPECT_EQ(labels(*carried), *c.buttons);
        }
        EXPECT_EQ(PhoneQuestions::completes(*channel, ticket), c.buttons.has_value());
    }
}

// Telegram carries every button of a question whole.
TEST(PhoneQuestions, TelegramCarriesEveryButtonOfAQuestionNtfyCannot) {
    const auto telegram = TelegramChannel::make("1:token", 42);
    const auto ticket = questions({asking("Which database?", {"Postgres", "SQLite", "MySQL", "None"})});
    const auto carried = PhoneQuestions::carried(*telegram, ticket, 0, {});
    ASSERT_TRUE(carried);
    EXPECT_EQ(*carried, RemoteReplies::question(ticket, 0, {}));
    EXPECT_TRUE(PhoneQuestions::completes(*telegram, ticket));
    EXPECT_FALSE(PhoneQuestions::completes(*ntfy(), ticket));
}

// A ticket is complete on a channel only when every one of its questions is,
// and the agent can tell their answers apart.
TEST(PhoneQuestions, ATicketIsCompletedOnlyWhenEveryQuestionIsAndTheirTextsDiffer) {
    const auto telegram = TelegramChannel::make("1:token", 42);
    const auto channel = ntfy();
    const auto fits = asking("Go on?", {"Yes", "No"});
    EXPECT_TRUE(PhoneQuestions::completes(*channel, questions({fits, asking("Which?", {"A", "B", "C"})})));
    EXPECT_FALSE(PhoneQuestions::completes(*channel, questions({fits, asking("Which?", {"A", "B", "C", "D"})})));
    EXPECT_FALSE(PhoneQuestions::carried(*channel, questions({fits}), 1, {}));

    auto backups = asking("Proceed?", {"Yes", "No"});
    backups.header = "Backups";
    auto database = backups;
    database.header = "Database";
    EXPECT_FALSE(PhoneQuestions::completes(*telegram, questions({backups, database})));
    EXPECT_FALSE(PhoneQuestions::completes(*telegram, questions({})));
}

} // namespace
} // namespace orvia
