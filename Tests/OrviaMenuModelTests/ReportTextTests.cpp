#include <gtest/gtest.h>

#include "OrviaCoreTests/LocalTimeFixture.hpp"
#include "OrviaMenuModel/ReportText.hpp"

namespace orvia::testing {
namespace {

using Outcome = Report::RunSummary::Outcome;

Report::RunSummary summaryOf(std::string agent, std::string session, Outcome outcome) {
    Report::RunSummary run;
    run.run = RunKey{AgentKind(std::move(agent)), std::move(session)};
    // 08:00 and 09:05 UTC: 9:00 and 10:05 in Berlin in winter.
    run.firstSeen = dateFromSeconds(1'767'225'600 + 8 * 3600);
    run.lastSeen = dateFromSeconds(1'767'225'600 + 9 * 3600 + 300);
    run.outcome = outcome;
    return run;
}

class ReportTextRows : public LocalTimeFixture {};

TEST_F(ReportTextRows, TitleDetailsAndPauses) {
    struct Case {
        const char* name;
        Report::RunSummary run;
        std::string title;
        std::string details;
        std::string pauses;
    };
    auto withProject = summaryOf("codex", "0123456789abcdef", Outcome::finished);
    withProject.project = "app";
    withProject.workingSeconds = 3900;
    withProject.turnsFinished = 3;
    auto oneTurn = summaryOf("claude", "short", Outcome::running);
    oneTurn.turnsFinished = 1;
    oneTurn.pauses = {"09:10 thermal", "09:40 user"};
    const std::string span = " \u00B7 9:00\u202FAM\u201310:05\u202FAM";
    const std::vector<Case> cases = {
        {"project and turns", withProject, "app", "Codex \u00B7 1h 5m" + span + " \u00B7 3 turns", ""},
        {"one turn, paused twice", oneTurn, "short", "Claude Code \u00B7 <1m" + span + " \u00B7 1 turn",
         "Paused 09:10 thermal, 09:40 user"},
        {"no project, no turns", summaryOf("grok", "0123456789abcdef", Outcome::ended), "01234567",
         "Grok \u00B7 <1m" + span, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReportText::rowTitle(c.run), c.title) << c.name;
        EXPECT_EQ(ReportText::rowDetails(c.run), c.details) << c.name;
        EXPECT_EQ(ReportText::rowPauses(c.run), c.pauses) << c.name;
    }
}

TEST_F(ReportTextRows, WindowAndToolWriteTimesOnTheSameClock) {
    Report report;
    report.since = dateFromSeconds(1'767'225'600 + 12 * 3600 + 29 * 60); // 13:29 in Berlin
    report.runs.push_back(summaryOf("claude", "s", Outcome::ended));
    report.runs.back().firstSeen = report.since;
    report.runs.back().lastSeen = report.since;
    const struct {
        const char* timeLocale;
        std::string time;
    } cases[] = {{"en_GB.UTF-8", "13:29"}, {"de_DE.UTF-8", "13:29"}, {"en_US.UTF-8", "1:29\u202FPM"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeLocale);
        LocalTimeFormat::useTimeLocale(c.timeLocale);
        EXPECT_NE(ReportText::rowDetails(report.runs.back()).find(c.time + "\u2013" + c.time), std::string::npos)
            << ReportText::rowDetails(report.runs.back());
        const std::string text = report.renderText();
        EXPECT_NE(text.substr(0, text.find('\n')).find(" " + c.time), std::string::npos) << text;
    }
}

TEST(ReportText, OutcomeNamesAndTints) {
    const std::vector<std::tuple<Outcome, std::string, Tint>> cases = {
        {Outcome::finished, "Finished", Tint::green},
        {Outcome::running, "Running", Tint::secondary},
        {Outcome::paused, "Paused", Tint::orange},
        {Outcome::ended, "Ended", Tint::secondary},
    };
    for (const auto& [outcome, name, tint] : cases) {
        EXPECT_EQ(ReportText::outcome(outcome), name);
        EXPECT_EQ(ReportText::outcomeTint(outcome), tint) << name;
    }
}

TEST(ReportText, Summary) {
    Report empty;
    using Rows = std::array<std::pair<std::string, std::string>, 4>;
    EXPECT_EQ(ReportText::summary(empty), (Rows{{{"Runs", "0"}, {"Agent time", "<1m"}, {"Finished", "0"}, {"Pauses", "0"}}}));

    Report report;
    auto a = summaryOf("codex", "a", Outcome::finished);
    a.workingSeconds = 1800;
    a.pauses = {"09:10 thermal"};
    auto b = summaryOf("grok", "b", Outcome::paused);
    b.workingSeconds = 2400;
    b.pauses = {"09:10 user", "09:20 stuck"};
    report.runs = {a, b, summaryOf("claude", "c", Outcome::finished)};
    EXPECT_EQ(ReportText::summary(report),
              (Rows{{{"Runs", "3"}, {"Agent time", "1h 10m"}, {"Finished", "2"}, {"Pauses", "3"}}}));
}

} // namespace
} // namespace orvia::testing
