#include <gtest/gtest.h>

#include "OrviaCore/PolicyTexts.hpp"
#include "OrviaMenuModel/AgentNames.hpp"
#include "OrviaMenuModel/RunRowText.hpp"
#include "OrviaMenuModel/ToolCommand.hpp"

namespace orvia::testing {
namespace {

TEST(AgentNames, Display) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"claude", "Claude Code"}, {"codex", "Codex"},          {"grok", "Grok"},
        {"aider", "Aider"},        {"OPEN code", "Open Code"}, {"", ""},
    };
    for (const auto& [kind, name] : cases) EXPECT_EQ(AgentNames::display(AgentKind(kind)), name) << kind;
}

orvia::Run makeRun(const std::string& agent, RunStatus status) {
    Run run(RunKey{AgentKind(agent), "abc"}, dateFromSeconds(0));
    run.status = status;
    return run;
}

TEST(RunRowText, TitleDetailAndTints) {
    struct Case {
        const char* name;
        orvia::Run run;
        std::string title;
        std::string detail;
        Tint detailTint;
        Tint dot;
    };
    orvia::Run waiting = makeRun("claude", RunStatus::waiting);
    waiting.cwd = "/work/app";
    waiting.fileWrites = 3;
    orvia::Run oneEdit = makeRun("codex", RunStatus::working);
    oneEdit.cwd = "/work/app/";
    oneEdit.fileWrites = 1;
    orvia::Run pausedNoReason = makeRun("grok", RunStatus::paused);
    orvia::Run pausedThermal = makeRun("codex", RunStatus::paused);
    pausedThermal.pauseReason = PauseReason::thermal;
    const std::vector<Case> cases = {
        {"waiting Claude in a folder", waiting, "app", "Claude \u00B7 Needs you \u00B7 3 edits", Tint::orange,
         Tint::orange},
        {"one edit", oneEdit, "app", "Codex \u00B7 Working \u00B7 1 edits", Tint::secondary, Tint::green},
        {"paused without reason", pausedNoReason, "Grok", "Grok \u00B7 Paused (?)", Tint::secondary, Tint::yellow},
        {"paused for heat", pausedThermal, "Codex", "Codex \u00B7 Paused (thermal)", Tint::secondary, Tint::yellow},
        {"idle Claude without folder", makeRun("claude", RunStatus::idle), "Claude Code", "Claude \u00B7 Finished",
         Tint::secondary, Tint::tertiary},
        {"unknown agent", makeRun("aider", RunStatus::working), "Aider", "Aider \u00B7 Working", Tint::secondary,
         Tint::green},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunRowText::title(c.run), c.title) << c.name;
        EXPECT_EQ(RunRowText::detail(c.run), c.detail) << c.name;
        EXPECT_EQ(RunRowText::detailTint(c.run), c.detailTint) << c.name;
        EXPECT_EQ(RunRowText::dotTint(c.run), c.dot) << c.name;
        EXPECT_EQ(RunRowText::tooltip(c.run), c.run.cwd.value_or("")) << c.name;
    }
}

TEST(RunRowText, WorkingTimeUsesTheCompactDuration) {
    const std::vector<std::pair<double, std::string>> cases = {
        {-5, "<1m"}, {0, "<1m"}, {59.9, "<1m"}, {60, "1m"}, {3599, "59m"},
        {3600, "1h 0m"}, {3660, "1h 1m"}, {7322, "2h 2m"}, {90000, "25h 0m"},
    };
    for (const auto& [seconds, text] : cases) {
        orvia::Run run = makeRun("codex", RunStatus::working);
        run.workingSeconds = seconds;
        EXPECT_EQ(RunRowText::workingTime(run), text) << seconds;
    }
}

TEST(RunRowText, PauseButton) {
    using Button = RunRowText::PauseButton;
    orvia::Run withPid = makeRun("codex", RunStatus::working);
    withPid.pid = 42;
    orvia::Run waitingWithPid = makeRun("codex", RunStatus::waiting);
    waitingWithPid.pid = 42;
    orvia::Run shared = makeRun("codex", RunStatus::working);
    shared.sharedProcess = true;
    const std::vector<std::pair<orvia::Run, std::optional<Button>>> cases = {
        {makeRun("codex", RunStatus::paused), Button{Button::Action::resume, "play.fill", "Resume", true}},
        {withPid, Button{Button::Action::pause, "pause.fill", "Pause", true}},
        {waitingWithPid, Button{Button::Action::pause, "pause.fill", "Pause", true}},
        {makeRun("codex", RunStatus::working),
         Button{Button::Action::pause, "pause.fill", "Can't pause yet: process unknown", false}},
        {shared, Button{Button::Action::pause, "pause.fill",
                        "It runs in Codex's shared background process, which can't be paused alone.", false}},
        {makeRun("codex", RunStatus::idle), std::nullopt},
    };
    for (const auto& [run, button] : cases)
        EXPECT_EQ(RunRowText::pauseButton(run), button) << static_cast<int>(run.status);
}

// A run waiting on a question says what it asks, in the words of its
// notification, written out; nothing else reads as a question.
TEST(RunRowText, QuestionOfARunWaitingOnOne) {
    const auto asking = [](std::vector<std::string> questions, std::optional<std::string> cwd) {
        ApprovalTicket ticket{.id = "aaaaaaaaaa", .run = RunKey{AgentKind::claude(), "abc"}, .toolName = "AskUserQuestion",
                              .summary = "", .cwd = std::move(cwd)};
        std::vector<AgentQuestion> asked;
        for (auto& text : questions) asked.push_back({.question = text, .options = {{"Yes"}, {"No"}}});
        ticket.questions = asked;
        return PolicyTexts::questionsWaiting(ticket);
    };
    struct Case {
        const char* name;
        RunStatus status = RunStatus::waiting;
        std::optional<std::string> cwd;
        std::string message;
        std::optional<std::string> question;
    };
    const std::string which = "Which copy of the backup should I delete?";
    const Case cases[] = {
        {.name = "in a folder", .cwd = "/work/lk2", .message = asking({which}, "/work/lk2"),
         .question = "waits for your answer: " + which},
        {.name = "without a folder", .cwd = std::nullopt, .message = asking({which}, std::nullopt),
         .question = "waits for your answer: " + which},
        {.name = "asked without the folder the run has since", .cwd = "/work/lk2",
         .message = asking({which}, std::nullopt), .question = "waits for your answer: " + which},
        {.name = "two questions", .cwd = "/work/lk2", .message = asking({"Keep it?", "Push?"}, "/work/lk2"),
         .question = "waits for your answers to 2 questions: Keep it?, Push?"},
        {.name = "a folder that reads as the words", .cwd = "/work/x waits for your answer: rm",
         .message = asking({which}, "/work/x waits for your answer: rm"), .question = "waits for your answer: " + which},
        {.name = "hidden characters in the question", .cwd = "/work/lk2",
         .message = asking({"Delete\u202E\nold?"}, "/work/lk2"),
         .question = "waits for your answer: Delete\\u202e\\nold?"},
        {.name = "a permission", .cwd = "/work/lk2", .message = "Claude needs your permission to use Bash",
         .question = std::nullopt},
        {.name = "another agent's words", .cwd = "/work/lk2",
         .message = "Codex in lk2 waits for your answer: " + which, .question = std::nullopt},
        {.name = "no longer waiting", .status = RunStatus::working, .cwd = "/work/lk2",
         .message = asking({which}, "/work/lk2"), .question = std::nullopt},
        {.name = "finished", .status = RunStatus::idle, .cwd = "/work/lk2", .message = asking({which}, "/work/lk2"),
         .question = std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvia::Run run = makeRun("claude", c.status);
        run.cwd = c.cwd;
        run.lastMessage = c.message;
        EXPECT_EQ(RunRowText::question(run), c.question);
        EXPECT_EQ(RunRowText::tooltip(run), c.question ? c.cwd.value_or("") + (c.cwd ? "\n" : "") + *c.question
                                                       : c.cwd.value_or(""));
    }
}

TEST(ToolCommand, ArgumentsAndLabels) {
    const std::vector<std::pair<ToolCommand, ToolCommand>> cases = {
        {ToolCommand::setup(), {{"setup"}, "Setting up\u2026"}},
        {ToolCommand::daemonInstall(), {{"daemon", "install"}, "Starting\u2026"}},
        {ToolCommand::daemonRestart(), {{"daemon", "restart"}, "Restarting\u2026"}},
        {ToolCommand::installAll(), {{"install", "all"}, "Connecting agents\u2026"}},
        {ToolCommand::install(AgentKind::claude(), ToolCommand::InstallKind::connect),
         {{"install", "claude"}, "Connecting Claude Code\u2026"}},
        {ToolCommand::install(AgentKind::grok(), ToolCommand::InstallKind::repair), {{"install", "grok"}, "Repairing\u2026"}},
        {ToolCommand::install(AgentKind::codex(), ToolCommand::InstallKind::reconnect),
         {{"install", "codex"}, "Reconnecting\u2026"}},
        {ToolCommand::uninstall(AgentKind::codex()), {{"uninstall", "codex"}, "Disconnecting\u2026"}},
        {ToolCommand::helperInstall(), {{"helper", "install"}, "Installing helper\u2026"}},
        {ToolCommand::helperUninstall(), {{"helper", "uninstall"}, "Removing helper\u2026"}},
    };
    for (const auto& [built, expected] : cases) EXPECT_EQ(built, expected) << expected.label;
}

} // namespace
} // namespace orvia::testing
