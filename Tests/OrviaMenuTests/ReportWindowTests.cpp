/*
 * Checks how ReportWindow uses StatusModel: which period it requests from the daemon, whether it
 * shows the report or the unavailable page, and how it lays out summary figures, run rows and
 * guard lines. Live tests run a FakeDaemon on the fixture's socket and inspect the report requests
 * it received. Periods are checked through each request's since: 43,200 seconds before now for 12
 * hours and 604,800 for 7 days. Layout tests skip the daemon and pass a ready Report to
 * StatusModel::preview. WidgetsFirst precedes ModelFixture among the bases, so the widget
 * application is created first.
 */
#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

#include "OrviaMenu/OrviaMenuApp.hpp"
#include "OrviaMenu/ReportWindow.hpp"
#include "OrviaMenuModel/StatusModel.hpp"
#include "OrviaMenuModelTests/ModelFixture.hpp"
#include "OrviaMenuTests/WidgetTestApplication.hpp"

namespace orvia::testing {
namespace {

using Outcome = Report::RunSummary::Outcome;
using Page = ReportWindow::Page;

// The widget application must exist before the model fixture makes a plain one.
struct WidgetsFirst {
    // Base classes are constructed in declaration order, so this runs before ModelFixture's
    // constructor.
    WidgetsFirst() { ensureWidgetApplication(); }
};

// Builds a run whose agent and session form its RunKey. It was first seen two hours and last seen
// one hour before 1,800,000,000 seconds, and worked 1800 seconds. Turns and project are optional.
Report::RunSummary summary(std::string agent, std::string session, Outcome outcome, int64_t turns = 0,
                           std::optional<std::string> project = std::nullopt) {
    Report::RunSummary run;
    run.run = RunKey{AgentKind(std::move(agent)), std::move(session)};
    run.project = std::move(project);
    run.firstSeen = dateFromSeconds(1'800'000'000 - 7200);
    run.lastSeen = dateFromSeconds(1'800'000'000 - 3600);
    run.workingSeconds = 1800;
    run.turnsFinished = turns;
    run.outcome = outcome;
    return run;
}

// Returns "<missing>" for an absent label, so the comparison fails with a readable value instead
// of dereferencing null.
QString labelText(const QWidget& window, const char* name) {
    auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

// A failing ASSERT_NE here returns from choose only, and the calling test carries on.
void choose(ReportWindow& window, const char* button) {
    auto* found = window.findChild<QAbstractButton*>(QString::fromLatin1(button));
    ASSERT_NE(found, nullptr) << button;
    found->click();
}

// WidgetsFirst is inherited privately because tests need only its constructor's side effect.
class ReportWindowTest : private WidgetsFirst, public ModelFixture {};

// Showing the window loads a 12-hour report. Choosing the 168-hour button loads exactly 7 days.
TEST_F(ReportWindowTest, LoadsTwelveHoursOnShowAndSevenDaysExactlyWhenChosen) {
    FakeDaemon daemon(socketPath());
    auto model = makeModel();
    ReportWindow window(*model);
    EXPECT_EQ(window.windowTitle(), "Morning Report");
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.page() == Page::report; }));
    // The first report request covers the last 43,200 seconds, which is 12 hours.
    EXPECT_EQ(std::get<DaemonRequest::Report>(daemon.requests("report").at(0)).since, addingSeconds(now, -43'200));

    choose(window, "period-168");
    // Waits for both the second request and the model's switch to 168 hours, since either could
    // finish first.
    ASSERT_TRUE(waitUntil([&] { return daemon.count("report") == 2 && model->reportHours() == 168; }));
    EXPECT_EQ(std::get<DaemonRequest::Report>(daemon.requests("report").at(1)).since, addingSeconds(now, -604'800));
    EXPECT_EQ(window.page(), Page::report);
}

// The 12-hour report must not stay on screen under "7 Days".
TEST_F(ReportWindowTest, FailedSevenDayLoadShowsReportUnavailable) {
    FakeDaemon daemon(socketPath());
    auto model = makeModel();
    ReportWindow window(*model);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.page() == Page::report; }));

    // From here on the daemon answers report requests with this error, so the 7-day load fails.
    daemon.answer("report", R"({"error":{"_0":"journal unreadable"}})");
    choose(window, "period-168");
    ASSERT_TRUE(waitUntil([&] { return window.page() == Page::unavailable; }));
    EXPECT_EQ(labelText(window, "unavailableTitle"), "Report Unavailable");
    EXPECT_EQ(labelText(window, "unavailableDescription"), "The Orvia service isn't running.");
    // The window shows unavailable even though the model still holds the older 12-hour report.
    EXPECT_TRUE(model->report()) << "the model keeps its 12-hour report";
}

// No FakeDaemon listens on the socket, so the first load fails and the window shows unavailable.
TEST_F(ReportWindowTest, ServiceStoppedWithNoReportShowsUnavailable) {
    auto model = makeModel();
    ReportWindow window(*model);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.page() == Page::unavailable; }));
}

// The menu asks for 12 hours while the window shows 7 days: the window takes
// its own period again instead of showing the menu's.
TEST_F(ReportWindowTest, AnotherPeriodsReportMakesTheWindowLoadItsOwnAgain) {
    FakeDaemon daemon(socketPath());
    auto model = makeModel();
    ReportWindow window(*model);
    window.show();
    choose(window, "period-168");
    ASSERT_TRUE(waitUntil([&] { return model->reportHours() == 168 && window.page() == Page::report; }));
    const std::size_t before = daemon.count("report");

    // A 12-hour load from elsewhere makes the window request its own 168 hours again, which is two
    // requests in all.
    model->loadReport(12);
    ASSERT_TRUE(waitUntil([&] { return daemon.count("report") == before + 2 && model->reportHours() == 168; }));
    EXPECT_EQ(std::get<DaemonRequest::Report>(daemon.requests("report").back()).since, addingSeconds(now, -604'800));
    EXPECT_EQ(window.page(), Page::report);

    // Should that load fail, the 12-hour report is still not shown as 7 days.
    daemon.answer("report", R"({"error":{"_0":"gone"}})");
    model->loadReport(12);
    ASSERT_TRUE(waitUntil([&] { return daemon.count("report") == before + 3; }));
    // Clearing the canned answer and spinning for 100 ms lets any late reply or signal land before
    // the page is checked.
    daemon.answer("report", std::nullopt);
    spin(std::chrono::milliseconds(100));
    EXPECT_EQ(window.page(), Page::report) << "the failed 12-hour load left the 7-day report in place";
}

// An empty Report shows zero counts, "<1m" of agent time and the empty line, and builds neither
// the runs nor the guards section.
TEST_F(ReportWindowTest, EmptyReportShowsZerosAndTheEmptyLine) {
    auto model = StatusModel::preview(std::nullopt, OrviaConfig(), {}, Report{});
    ReportWindow window(*model);
    window.show();
    ASSERT_EQ(window.page(), Page::report);
    for (const char* name : {"summary-Runs", "summary-Finished", "summary-Pauses"}) EXPECT_EQ(labelText(window, name), "0") << name;
    EXPECT_EQ(labelText(window, "summary-Agent time"), "<1m");
    EXPECT_EQ(labelText(window, "nothingRan"), "Nothing ran in this period.");
    EXPECT_EQ(window.findChild<QWidget*>("runsSection"), nullptr);
    EXPECT_EQ(window.findChild<QWidget*>("guardsSection"), nullptr);
}

// Three runs of 1800 seconds each give 5400 seconds, shown as "1h 30m". Two runs are finished, and
// the paused run's two pause entries make Pauses "2".
TEST_F(ReportWindowTest, RowsSummaryAndGuards) {
    Report report;
    report.runs = {
        summary("claude", "a1b2c3d4e5f6", Outcome::finished, 1, "orvia"),
        summary("codex", "0123456789abcdef", Outcome::finished, 3),
        summary("grok", "g7h8i9", Outcome::paused, 0, "website"),
    };
    report.runs[2].pauses = {"04:40 thermal", "05:00 user"};
    report.guards = {"04:40 thermal: hot"};
    report.sleeps = {"05:12 agents finished"};
    auto model = StatusModel::preview(std::nullopt, OrviaConfig(), {}, report);
    ReportWindow window(*model);
    window.show();
    ASSERT_EQ(window.page(), Page::report);
    EXPECT_EQ(labelText(window, "summary-Runs"), "3");
    EXPECT_EQ(labelText(window, "summary-Agent time"), "1h 30m");
    EXPECT_EQ(labelText(window, "summary-Finished"), "2");
    EXPECT_EQ(labelText(window, "summary-Pauses"), "2");

    struct Expected {
        QString title;
        QString turns;  // the details line's last part; "" for none
        QString pauses;
        QString outcome;
    };
    // A row's title is the project when set, otherwise the first eight characters of the session
    // ("01234567"). The turns part is singular for 1, plural for 3, and absent for 0. Only the
    // paused row lists its pauses.
    const std::vector<Expected> expected = {
        {"orvia", " \u00B7 1 turn", "", "Finished"},
        {"01234567", " \u00B7 3 turns", "", "Finished"},
        {"website", "", "Paused 04:40 thermal, 05:00 user", "Paused"},
    };
    // Rows are matched to the report's runs by position.
    const auto rows = window.findChildren<QWidget*>("reportRow");
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto& want = expected[std::size_t(i)];
        EXPECT_EQ(labelText(*rows[i], "rowTitle"), want.title) << i;
        const QString details = labelText(*rows[i], "rowDetails");
        if (want.turns.isEmpty())
            EXPECT_FALSE(details.contains("turn")) << details.toStdString();
        else
            EXPECT_TRUE(details.endsWith(want.turns)) << details.toStdString();
        // The pauses label may be absent, which counts as empty text.
        auto* pauses = rows[i]->findChild<QLabel*>("rowPauses");
        EXPECT_EQ(pauses ? pauses->text() : QString(), want.pauses) << i;
        EXPECT_EQ(labelText(*rows[i], "rowOutcome"), want.outcome) << i;
    }
    auto* guards = window.findChild<QWidget*>("guardsSection");
    ASSERT_NE(guards, nullptr);
    QStringList lines;
    // The guards section lists the guard lines followed by the sleep lines.
    for (auto* label : guards->findChildren<QLabel*>("symbolText")) lines << label->text();
    EXPECT_EQ(lines, (QStringList{"04:40 thermal: hot", "05:12 agents finished"}));
}

// The application opens the report window by its id. The window starts at 12 hours, and with no
// report and no daemon it shows unavailable.
TEST_F(ReportWindowTest, ApplicationOpensTheReportWindowById) {
    OrviaMenuApp app(StatusModel::preview(std::nullopt, OrviaConfig(), {}, std::nullopt), PanelWindow::Mode::ordinary);
    ASSERT_TRUE(app.windows().open("report"));
    auto* window = qobject_cast<ReportWindow*>(app.windows().window("report"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->hours(), 12);
    EXPECT_EQ(window->windowTitle(), "Morning Report");
    EXPECT_EQ(window->page(), Page::unavailable);
}

} // namespace
} // namespace orvia::testing
