/*
 * Tests the text builders in PolicyTexts and the wholeMinutes helper. displayName joins the
 * agent's title-cased name with the last folder of its working directory. The alert builders take
 * outside text (folders, last messages, tool names, reasons) and write control and hidden
 * characters out as escapes. finishedBody joins a work summary line with the agent's last message
 * cut to a length limit. stoppedMidRunSummary folds several stopped runs into one system warning,
 * and questionsWaiting phrases a ticket's pending questions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "OrviaCore/PolicyTexts.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

TEST(PolicyTexts, DisplayNameUsesTheFolderName) {
    struct Case {
        const char* agent;
        std::optional<std::string> cwd;
        const char* name;
    };
    // The agent name is title-cased word by word ("my agent" becomes "My Agent", "CLAUDE" becomes
    // "Claude"). Trailing and repeated slashes are ignored when taking the last folder, and a path
    // made only of slashes shows as "/". An empty cwd still gives empty parentheses, while no cwd
    // gives no parentheses at all.
    const Case cases[] = {
        {"claude", std::nullopt, "Claude"},
        {"claude", "/Users/a/app", "Claude (app)"},
        {"codex", "/Users/a/app/", "Codex (app)"},
        {"grok", "/", "Grok (/)"},
        {"grok", "//", "Grok (/)"},
        {"claude", "relative", "Claude (relative)"},
        {"claude", "", "Claude ()"},
        {"my agent", "/x//y//", "My Agent (y)"},
        {"CLAUDE", std::nullopt, "Claude"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.agent) + " " + c.cwd.value_or("(none)"));
        EXPECT_EQ(PolicyTexts::displayName(AgentKind(c.agent), c.cwd), c.name);
    }
}

TEST(PolicyTexts, WholeMinutesCutTowardZeroAndClamp) {
    const double inf = std::numeric_limits<double>::infinity();
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    struct Case {
        double seconds;
        int64_t minutes;
    };
    // wholeMinutes cuts toward zero (90 gives 1, -90 gives -1, 59.999 gives 0), saturates at the
    // int64 limits for huge or infinite input, and maps NaN to 0.
    const Case cases[] = {
        {1200, 20},
        {90, 1},
        {30, 0},
        {59.999, 0},
        {-90, -1},
        {7200, 120},
        {1e300, max},
        {-1e300, min},
        {inf, max},
        {-inf, min},
        {std::nan(""), 0},
        // Large counts inside the range still convert exactly.
        {4611686018427387904.0 * 60, 4611686018427387904},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(wholeMinutes(c.seconds), c.minutes);
    }
}

TEST(PolicyTexts, UnixSecondsCutTowardZero) {
    // The extra 999 milliseconds are dropped, not rounded up to the next second.
    EXPECT_EQ(PolicyTexts::unixSeconds(date("2026-03-01T10:00:00Z") + std::chrono::milliseconds(999)), 1772359200);
    // 1.5 seconds before the zero Date gives -1, not -2, so the cut goes toward zero rather than
    // down.
    EXPECT_EQ(PolicyTexts::unixSeconds(Date{} - std::chrono::milliseconds(1500)), -1);
}

TEST(PolicyTexts, FinishedBody) {
    struct Case {
        const char* name;
        std::optional<double> turnWork;
        int64_t tools;
        int64_t writes;
        std::optional<std::string> message;
        std::string body;
    };
    // "Worked N min" comes from turnWork (754 s gives 12 min, under 60 s gives "<1 min") and is
    // left out when turnWork is absent. The tool-call count always follows, even at 0, and file
    // edits appear only when nonzero, with the parts joined by a middle dot. The last message goes
    // on a new line unless it is absent or empty.
    const Case cases[] = {
        {"full", 754, 34, 5, "Done.", "Worked 12 min \u00B7 34 tool calls \u00B7 5 file edits\nDone."},
        {"under a minute", 59.9, 1, 0, std::nullopt, "Worked <1 min \u00B7 1 tool calls"},
        {"no turn start", std::nullopt, 0, 1, std::nullopt, "0 tool calls \u00B7 1 file edits"},
        {"empty message", 60, 2, 0, "", "Worked 1 min \u00B7 2 tool calls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvia::Run run(RunKey{AgentKind::claude(), "s1"}, Date{});
        run.toolCount = c.tools;
        run.fileWrites = c.writes;
        run.lastMessage = c.message;
        EXPECT_EQ(PolicyTexts::finishedBody(run, c.turnWork), c.body);
    }
}

TEST(PolicyTexts, FinishedBodyKeepsWholeCharacters) {
    // Flags are two code points each; a cut never splits one.
    std::string flags;
    // 300 flags make 600 code points. The body keeps exactly 280 flags, so the length cut falls on
    // a flag boundary rather than between a flag's two halves.
    for (int i = 0; i < 300; ++i) flags += "\U0001F1EB\U0001F1F7";
    orvia::Run run(RunKey{AgentKind::claude(), "s1"}, Date{});
    run.lastMessage = flags;
    std::string expected = "0 tool calls\n";
    for (int i = 0; i < 280; ++i) expected += "\U0001F1EB\U0001F1F7";
    EXPECT_EQ(PolicyTexts::finishedBody(run, std::nullopt), expected);
}

// An alert shows what came from outside (a folder, an agent's words, a tool)
// as the terminal does: nothing in it can hide, reorder or colour the rest.
TEST(PolicyTexts, AlertsWriteOutsideTextAsTheTerminalShowsIt) {
    const RunKey key{AgentKind::claude(), "s1"};
    // The folder name holds a bidirectional control character. displayName keeps it raw; only the
    // alert text escapes it, as shownName shows.
    const std::string name = PolicyTexts::displayName(AgentKind::claude(), "/w/app\u202Egnp.exe");
    const std::string shownName = "Claude (app\\u202egnp.exe)";
    orvia::Run finished(key, Date{});
    finished.lastMessage = "line one\nrun \x1b[31mthis\u2066";
    struct Case {
        const char* name;
        Alert alert;
        std::string title;
        std::string body;
    };
    const Case cases[] = {
        {"needs you with the agent's words",
         PolicyTexts::permissionAlert(key, name, Date{}, "Allow rm \u202Eevil\\u200b?", std::nullopt),
         shownName + " needs you", "Allow rm \\u202eevil\\\\u200b?"},
        {"needs you with a tool", PolicyTexts::permissionAlert(key, name, Date{}, std::nullopt, "Ba\u2066sh"),
         shownName + " needs you", "Waiting for permission to use Ba\\u2066sh."},
        {"finished", PolicyTexts::finishedAlert(finished, name, std::nullopt), shownName + " finished",
         "0 tool calls\nline one\\nrun \\u001b[31mthis\\u2066"},
        {"stopped", PolicyTexts::stoppedMidRunAlert(key, name, Date{}, "gone\r"), shownName + " stopped mid-run",
         "Reason: gone\\r."},
        {"network", PolicyTexts::networkAlert(Date{}, {name, "Codex"}), "Network lost",
         "Paused " + shownName + ", Codex so it doesn't burn retries. Will resume when the network is back."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.alert.title, c.title);
        EXPECT_EQ(c.alert.body, c.body);
    }
}

// Runs that stop together make one alert: counted, the first few named by
// folder (by agent and folder across agents), outside text escaped.
TEST(PolicyTexts, StoppedMidRunSummaryCountsTheRunsAndNamesTheFirstFew) {
    const Date now = date("2026-03-01T10:00:00Z");
    auto claude = [](const std::string& session, std::optional<std::string> cwd) {
        return PolicyTexts::StoppedRun{RunKey{AgentKind::claude(), session}, std::move(cwd), "process exited"};
    };
    struct Case {
        const char* name;
        std::vector<PolicyTexts::StoppedRun> runs;
        std::string title;
        std::string body;
    };
    // With one agent, the title counts "N Claude runs" and the body names each folder, or the
    // agent when a run has no folder. Beyond three runs, the first three are named and the rest
    // are counted as "and N more". Across agents, each run is named "Agent (folder)" and the title
    // drops the agent. The reason line appears only when all the runs share one reason.
    const std::vector<Case> cases{
        {"two runs of one agent",
         {claude("a", "/w/api"), claude("b", "/w/web/")},
         "2 Claude runs stopped mid-run",
         "api and web.\nReason: process exited."},
        {"more than three",
         {claude("a", "/w/p1"), claude("b", "/w/p2"), claude("c", std::nullopt), claude("d", "/w/p4"),
          claude("e", "/w/p5")},
         "5 Claude runs stopped mid-run",
         "p1, p2, Claude and 2 more.\nReason: process exited."},
        {"two agents, two reasons",
         {claude("a", "/w/api"),
          PolicyTexts::StoppedRun{RunKey{AgentKind::codex(), "b"}, "/w/lib", "session ended"}},
         "2 runs stopped mid-run",
         "Claude (api) and Codex (lib)."},
        {"a folder with a newline and an escape",
         {claude("a", "/w/x\n\x1b[31m"), claude("b", "/w/y")},
         "2 Claude runs stopped mid-run",
         "x\\n\\u001b[31m and y.\nReason: process exited."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Alert alert = PolicyTexts::stoppedMidRunSummary(c.runs, now);
        EXPECT_EQ(alert.title, c.title);
        EXPECT_EQ(alert.body, c.body);
        EXPECT_EQ(alert.level, Alert::Level::warning);
        EXPECT_EQ(alert.category, Alert::Category::system);
        EXPECT_FALSE(alert.run);
        // The merged summary is not taken for a single stopped-mid-run alert, while the alert
        // built for one run below is.
        EXPECT_FALSE(PolicyTexts::isStoppedMidRunAlert(alert));
    }
    EXPECT_TRUE(PolicyTexts::isStoppedMidRunAlert(
        PolicyTexts::stoppedMidRunAlert(RunKey{AgentKind::claude(), "a"}, "Claude", now, "process exited")));
}

// A question kept at the computer says what it asks; the alert writes it out.
TEST(PolicyTexts, QuestionsWaitingNameTheAgentFolderAndQuestion) {
    auto asking = [](std::string text, std::optional<std::string> header) {
        return AgentQuestion{.question = std::move(text), .header = std::move(header), .options = {{"Yes"}}};
    };
    struct Case {
        const char* name;
        std::optional<std::string> cwd;
        std::vector<AgentQuestion> questions;
        std::string said;
    };
    // One question reads "Agent in folder waits for your answer: text", and no folder drops "in
    // folder". Several questions are counted and listed by header, falling back to the question's
    // text when the header is empty. Two questions with the same text but different headers are
    // both listed.
    const Case cases[] = {
        {"one question", "/w/app", {asking("Proceed?", "Backups")}, "Claude in app waits for your answer: Proceed?"},
        {"no folder", std::nullopt, {asking("Proceed?", std::nullopt)}, "Claude waits for your answer: Proceed?"},
        {"several, by header or else text",
         "/w/app",
         {asking("Proceed?", "Backups"), asking("Which database?", ""), asking("Proceed?", "Database")},
         "Claude in app waits for your answers to 3 questions: Backups, Which database?, Database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApprovalTicket ticket{.id = "a1", .run = RunKey{AgentKind::claude(), "s"}, .toolName = "AskUserQuestion", .summary = "",
                              .cwd = c.cwd, .questions = c.questions};
        EXPECT_EQ(PolicyTexts::questionsWaiting(ticket), c.said);
    }
    // permissionAlert escapes its summary even when that summary is a questionsWaiting sentence.
    const Alert alert = PolicyTexts::permissionAlert(RunKey{AgentKind::claude(), "s"}, "Claude", dateFromSeconds(0),
                                                     "Claude waits for your answer: Go\u202E?", "AskUserQuestion");
    EXPECT_EQ(alert.body, "Claude waits for your answer: Go\\u202e?");
}
