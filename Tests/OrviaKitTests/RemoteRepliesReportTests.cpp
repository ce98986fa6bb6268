/*
 * Checks the report RemoteReplies builds for a period. It has a title, a totals line, one block
 * per run, lists of guards and sleeps, a row of period buttons and a Status row. The helpers build
 * an empty 12-hour report and run summaries whose times are fixed relative to kNow, so each shown
 * time range can be written out. The tests also check how many runs, pauses, guards and sleeps are
 * kept.
 */
#include <gtest/gtest.h>

#include "OrviaKit/RemoteReplies.hpp"
#include "OrviaKitTests/RepliesTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

using Outcome = Report::RunSummary::Outcome;

Report emptyReport() {
    return Report{kNow - std::chrono::hours(12), kNow, {}, {}, {}};
}

// By default a run has no work and no finished turns, and it spans from an hour before kNow to
// five minutes after.
Report::RunSummary summary(const std::string& agent, const std::string& session, Outcome outcome,
                           TimeInterval workingSeconds = 0, int64_t turns = 0) {
    return Report::RunSummary{.run = {AgentKind(agent), session},
                              .firstSeen = minutesFromNow(-60),
                              .lastSeen = minutesFromNow(5),
                              .workingSeconds = workingSeconds,
                              .turnsFinished = turns,
                              .outcome = outcome};
}

// These are the four period buttons. The one at the marked index is wrapped in bullets, and -1
// marks none, as for a period that isn't on the row.
std::vector<AlertAction> periodRow(int marked) {
    const char* captions[] = {"12h", "24h", "3d", "7d"};
    const int hours[] = {12, 24, 72, 168};
    std::vector<AlertAction> row;
    for (int i = 0; i < 4; ++i) {
        std::string label = i == marked ? std::string(BULLET " ") + captions[i] + " " BULLET : captions[i];
        row.push_back({label, "report " + std::to_string(hours[i])});
    }
    return row;
}

const std::vector<AlertAction> kStatusRow{{SIGN_COFFEE " Status", "status"}};

using RemoteRepliesReport = RepliesTest;

TEST_F(RemoteRepliesReport, WholeMessages) {
    Report detailed = emptyReport();
    {
        Report::RunSummary claude = summary("claude", "s1", Outcome::finished, 3900, 1);
        claude.project = "api<1>";
        claude.firstSeen = date("2026-03-02T07:00:00Z");
        claude.lastSeen = date("2026-03-02T08:05:00Z");
        claude.pauses = {"08:10 heat", "08:20 R&D", "08:30 user", "08:40 fourth"};
        Report::RunSummary codex = summary("codex", "s2", Outcome::running, 30, 2);
        Report::RunSummary grok = summary("grok", "s3", Outcome::paused);
        Report::RunSummary gone = summary("newagent", "s4", Outcome::ended, 120);
        detailed.runs = {claude, codex, grok, gone};
        detailed.sleeps = {"07:30 lid closed"};
    }
    Report guardsOnly = emptyReport();
    guardsOnly.guards = {"g1", "g2", "g3", "g4", "g5", "g6", "g7 <hot>"};

    struct Case {
        const char* name;
        Report report;
        int64_t hours;
        std::string html;
        int marked;
    };
    // Only the last five guards are listed. In the detailed case, the work totals 3900+30+0+120 =
    // 4050 seconds, which shows as "1h 7m" with the half minute dropped, and the turns total 3.
    // Each run shows "<1m" for under a minute, a turn count only when it isn't zero, and at most
    // its first three pauses. For 48 hours, the title reads "2 days" and no button is marked.
    const Case cases[] = {
        {"nothing", emptyReport(), 12, SIGN_CHART " <b>Last 12 hours</b>\nNo agent runs in this period.", 0},
        {"only guards, last five", guardsOnly, 72,
         SIGN_CHART " <b>Last 3 days</b>\nNo agent runs in this period.\n\n" SIGN_SHIELD " <b>Guards</b>\n" BULLET
                    " g3\n" BULLET " g4\n" BULLET " g5\n" BULLET " g6\n" BULLET " g7 &lt;hot&gt;",
         2},
        {"runs of every outcome", detailed, 24,
         SIGN_CHART " <b>Last 24 hours</b>\n"
                    "4 runs" DOT "1h 7m of work" DOT "3 turns done\n"
                    "\n" SIGN_CHECK " <b>Claude</b>" DOT "api&lt;1&gt;\n"
                    "     1h 5m" DOT "1 turn" DOT "08:00" EN_DASH "09:05\n"
                    "     " SIGN_PAUSE " 08:10 heat\n"
                    "     " SIGN_PAUSE " 08:20 R&amp;D\n"
                    "     " SIGN_PAUSE " 08:30 user\n"
                    "\n" SIGN_GREEN " <b>Codex</b>\n"
                    "     &lt;1m" DOT "2 turns" DOT "08:00" EN_DASH "09:05\n"
                    "\n" SIGN_PAUSE " <b>Grok</b>\n"
                    "     &lt;1m" DOT "08:00" EN_DASH "09:05\n"
                    "\n" SIGN_STOP " <b>Newagent</b>\n"
                    "     2m" DOT "08:00" EN_DASH "09:05\n"
                    "\n" SIGN_SLEEPING " <b>Sleeps</b>\n" BULLET " 07:30 lid closed",
         1},
        {"an unlisted period", emptyReport(), 48, SIGN_CHART " <b>Last 2 days</b>\nNo agent runs in this period.", -1},
        {"a week", emptyReport(), 168, SIGN_CHART " <b>Last 7 days</b>\nNo agent runs in this period.", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RemoteReply reply = RemoteReplies::report(c.report, c.hours);
        EXPECT_EQ(reply.html, c.html);
        EXPECT_EQ(reply.buttons, (ButtonRows{periodRow(c.marked), kStatusRow}));
        EXPECT_EQ(reply.placement, RemoteReply::Placement::replace());
        EXPECT_FALSE(reply.toast);
    }
}

TEST_F(RemoteRepliesReport, ListsTheLastEightRuns) {
    Report report = emptyReport();
    for (int i = 1; i <= 11; ++i)
        report.runs.push_back(summary("claude", "run" + std::to_string(i), Outcome::finished, 60, 1));
    report.sleeps = {"s1", "s2", "s3", "s4", "s5", "s6"};

    const std::string html = RemoteReplies::report(report, 12).html;
    // The totals cover all eleven runs even though only eight are listed: 11 × 60 seconds is
    // "11m".
    EXPECT_NE(html.find("\n11 runs" DOT "11m of work" DOT "11 turns done\n"), std::string::npos) << html;
    // Runs 4 to 11 are shown: eight titles, then the count of the rest.
    size_t titles = 0;
    for (size_t at = 0; (at = html.find("<b>Claude</b>", at)) != std::string::npos; ++at) ++titles;
    EXPECT_EQ(titles, 8u);
    // The three oldest runs fold into an italic count. Only the last five of the six sleeps are
    // listed, so s1 is dropped.
    EXPECT_NE(html.find("\n\n<i>" ELLIPSIS "and 3 earlier</i>\n\n" SIGN_SLEEPING " <b>Sleeps</b>\n" BULLET " s2\n"),
              std::string::npos)
        << html;
    EXPECT_EQ(html.find(BULLET " s1"), std::string::npos);

    // With exactly eight runs nothing is folded, and no "earlier" line appears.
    report.runs.resize(8);
    EXPECT_EQ(RemoteReplies::report(report, 12).html.find("earlier"), std::string::npos);
}

TEST_F(RemoteRepliesReport, SingularCounts) {
    Report report = emptyReport();
    report.runs = {summary("claude", "a", Outcome::running, 600)};
    // One run reads as singular, 600 seconds shows as "10m", and with zero turns the totals line
    // leaves out its turns part.
    EXPECT_NE(RemoteReplies::report(report, 12).html.find("\n1 run" DOT "10m of work\n"), std::string::npos);
}

} // namespace
