/*
 * Tests Report::build, which folds the journal entries dated inside the period and any live runs
 * into run summaries, guard lines and sleep lines. It also tests renderText and duration, and
 * three JSON paths: the tree form through toJSON and fromJSON, ReportJSON::text writing the same
 * bytes directly, and ReportReader::read parsing without a tree. Local clock times come from
 * LocalTimeFixture's pinned zone and locale. A service-start power entry ends the runs a previous
 * service left running or paused, unless a taken-up entry right after it carries the run on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "OrviaCore/Report.hpp"
#include "OrviaCore/ReportJSON.hpp"
#include "OrviaCore/ReportReader.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"
#include "OrviaCoreTests/LocalTimeFixture.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

using Kind = JournalEntry::Kind;
using Outcome = Report::RunSummary::Outcome;

// A Monday, 09:00 in Berlin (the fixture's zone).
const Date kSince = date("2026-03-02T08:00:00Z");
// Twelve hours after kSince; every build below uses this window.
const Date kNow = date("2026-03-02T20:00:00Z");
const RunKey kClaude{AgentKind::claude(), "s1"};
const RunKey kCodex{AgentKind::codex(), "s2"};

// Minutes from kSince. Negative values give dates before the period, which build drops.
Date at(int minutes) {
    return kSince + std::chrono::minutes(minutes);
}

// Entries name kClaude unless told otherwise; pass nullopt for an entry that is not tied to a run.
JournalEntry entry(Kind kind, int minute, std::optional<RunKey> run = kClaude) {
    return JournalEntry{.date = at(minute), .kind = kind, .run = std::move(run)};
}

// A live run dated at the period start, with the status and working seconds that build weighs
// against the journal.
orvia::Run liveRun(const RunKey& key, RunStatus status, TimeInterval workingSeconds = 0) {
    orvia::Run run(key, at(0));
    run.status = status;
    run.workingSeconds = workingSeconds;
    return run;
}

Report build(const std::vector<JournalEntry>& entries, const std::vector<orvia::Run>& live = {}) {
    return Report::build(entries, kSince, kNow, live);
}

using ReportBuild = LocalTimeFixture;

TEST_F(ReportBuild, NothingInThePeriod) {
    auto before = entry(Kind::runStarted, -1);
    auto sleep = entry(Kind::sleep, -30, std::nullopt);
    // Both entries fall before the period. A live run whose key has no entry in the period adds no
    // summary, so the report is empty and its total is 0 despite the 50 live seconds.
    const Report report = build({before, sleep}, {liveRun(kClaude, RunStatus::working, 50)});
    EXPECT_EQ(report.since, kSince);
    EXPECT_EQ(report.generatedAt, kNow);
    EXPECT_TRUE(report.runs.empty());
    EXPECT_TRUE(report.sleeps.empty());
    EXPECT_TRUE(report.guards.empty());
    EXPECT_EQ(report.totalWorkingSeconds(), 0);
    // The start time is local and uses the locale's form, here with a narrow no-break space before
    // AM.
    EXPECT_EQ(report.renderText(), "No agent runs since Mon 9:00\u202FAM.");
}

TEST_F(ReportBuild, PeriodStartsExactlyAtSince) {
    auto atSince = entry(Kind::runStarted, 0, kClaude);
    auto later = entry(Kind::runStarted, 5, kCodex);
    // Out of date order in the list: skipped by its date, not its position.
    JournalEntry early = entry(Kind::turnFinished, 0, kClaude);
    early.date = kSince - std::chrono::seconds(1);
    // `early` is listed last but dated before since, so it is dropped by its date and the run
    // shows no finished turn.
    const Report report = build({atSince, later, early});
    ASSERT_EQ(report.runs.size(), 2u);
    EXPECT_EQ(report.runs[0].run, kClaude);
    EXPECT_EQ(report.runs[0].turnsFinished, 0);
    EXPECT_EQ(report.runs[0].outcome, Outcome::running);
    EXPECT_EQ(report.runs[1].run, kCodex);
}

TEST_F(ReportBuild, OutcomeFromEntries) {
    struct Case {
        const char* name;
        std::vector<Kind> kinds;
        Outcome outcome;
        int64_t turns;
        std::size_t pauses;
    };
    // Traced from the cases: a run starts as running. turnFinished makes it finished, runEnded
    // makes it ended unless it is already finished, and paused makes it paused. resumed and
    // runStarted make it running again. Approval, power, guard and sleep entries leave it as it
    // is. Every paused entry adds a pause line, and a later resume does not remove it.
    const Case cases[] = {
        {"finished then ended", {Kind::runStarted, Kind::turnFinished, Kind::runEnded}, Outcome::finished, 1, 0},
        {"ended without a turn", {Kind::runStarted, Kind::runEnded}, Outcome::ended, 0, 0},
        {"paused", {Kind::runStarted, Kind::paused}, Outcome::paused, 0, 1},
        {"resumed keeps the pause", {Kind::runStarted, Kind::paused, Kind::resumed}, Outcome::running, 0, 1},
        {"ended while paused", {Kind::turnFinished, Kind::paused, Kind::runEnded}, Outcome::ended, 1, 1},
        {"two turns", {Kind::turnFinished, Kind::turnFinished}, Outcome::finished, 2, 0},
        {"started again after a turn", {Kind::turnFinished, Kind::runStarted}, Outcome::running, 1, 0},
        {"only an approval", {Kind::approval}, Outcome::running, 0, 0},
        {"only a power entry", {Kind::power}, Outcome::running, 0, 0},
        {"guard on the run", {Kind::guardTripped}, Outcome::running, 0, 0},
        {"sleep after a turn", {Kind::turnFinished, Kind::sleep}, Outcome::finished, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<JournalEntry> entries;
        for (std::size_t i = 0; i < c.kinds.size(); ++i) entries.push_back(entry(c.kinds[i], static_cast<int>(i)));
        const Report report = build(entries);
        ASSERT_EQ(report.runs.size(), 1u);
        const auto& summary = report.runs[0];
        EXPECT_EQ(summary.outcome, c.outcome);
        EXPECT_EQ(summary.turnsFinished, c.turns);
        EXPECT_EQ(summary.pauses.size(), c.pauses);
        EXPECT_EQ(summary.workingSeconds, 0);
        EXPECT_EQ(summary.firstSeen, at(0));
        // lastSeen is the date of the run's latest entry, and no entry here carries a cwd, so the
        // project stays empty.
        EXPECT_EQ(summary.lastSeen, at(static_cast<int>(c.kinds.size()) - 1));
        EXPECT_FALSE(summary.project);
    }
}

TEST_F(ReportBuild, GuardAndSleepLines) {
    auto guard = [](int minute, std::optional<std::string> reason, std::optional<std::string> detail) {
        JournalEntry e = entry(Kind::guardTripped, minute, std::nullopt);
        e.reason = std::move(reason);
        e.detail = std::move(detail);
        return e;
    };
    JournalEntry runGuard = guard(1, "battery", "low");
    runGuard.run = kClaude;
    JournalEntry sleep = entry(Kind::sleep, 70, std::nullopt);
    sleep.reason = "lid closed";
    sleep.detail = "not shown";
    JournalEntry runSleep = entry(Kind::sleep, 80, kCodex);

    // Guard lines read "HH:MM reason: detail" in 24-hour local time. The reason defaults to
    // "guard" and the detail is left out when absent. A guard entry that names a run makes no
    // guard line. Sleep lines show only the reason, defaulting to "sleep", and a sleep entry that
    // names a run still makes one. Minute 70 gives 10:10.
    const Report report = build({guard(0, "thermal", "hot"), runGuard, guard(2, "network", std::nullopt),
                                 guard(3, std::nullopt, std::nullopt), guard(4, std::nullopt, "only detail"), sleep,
                                 runSleep});
    EXPECT_EQ(report.guards,
              (std::vector<std::string>{"09:00 thermal: hot", "09:02 network", "09:03 guard", "09:04 guard: only detail"}));
    EXPECT_EQ(report.sleeps, (std::vector<std::string>{"10:10 lid closed", "10:20 sleep"}));
    // Entries that name a run still make its summary.
    ASSERT_EQ(report.runs.size(), 2u);
    EXPECT_EQ(report.runs[0].run, kClaude);
    EXPECT_EQ(report.runs[1].run, kCodex);
    EXPECT_EQ(report.runs[1].outcome, Outcome::running);
}

TEST_F(ReportBuild, PauseLines) {
    JournalEntry thermal = entry(Kind::paused, 5);
    thermal.reason = "thermal";
    thermal.detail = "not shown";
    const Report report = build({entry(Kind::runStarted, 0), thermal, entry(Kind::resumed, 6), entry(Kind::paused, 75)});
    ASSERT_EQ(report.runs.size(), 1u);
    // Pause lines show the local time and the reason, defaulting to "paused", and drop the detail.
    EXPECT_EQ(report.runs[0].pauses, (std::vector<std::string>{"09:05 thermal", "10:15 paused"}));
    EXPECT_EQ(report.runs[0].outcome, Outcome::paused);
}

TEST_F(ReportBuild, PauseTimesStayRightAcrossDaysAndAClockChange) {
    // Berlin moves from UTC+1 to UTC+2 on 29 March 2026: the same minute of
    // the day recurs with another offset, and one minute of UTC reads as two.
    auto pausedAt = [](const char* when) {
        JournalEntry e{.date = date(when), .kind = Kind::paused, .run = kClaude};
        return e;
    };
    // Each line uses the UTC offset in force at its own instant. 23:30 UTC reads as 00:30 before
    // the change, while after it 22:30 UTC reads as 00:30 and 23:30 UTC as 01:30. The lines keep
    // the order in which the entries were listed, not the order of their dates.
    const Report report = Report::build({pausedAt("2026-03-28T23:30:10Z"), pausedAt("2026-03-29T22:30:50Z"),
                                         pausedAt("2026-03-29T23:30:00Z"), pausedAt("2026-03-28T23:30:59Z")},
                                        date("2026-03-28T00:00:00Z"), date("2026-03-30T00:00:00Z"), {});
    ASSERT_EQ(report.runs.size(), 1u);
    EXPECT_EQ(report.runs[0].pauses,
              (std::vector<std::string>{"00:30 paused", "00:30 paused", "01:30 paused", "00:30 paused"}));
}

TEST_F(ReportBuild, WorkingSecondsKeepTheLargest) {
    auto withSeconds = [](Kind kind, int minute, std::optional<TimeInterval> seconds) {
        JournalEntry e = entry(kind, minute);
        e.workingSeconds = seconds;
        return e;
    };
    struct Case {
        const char* name;
        std::vector<JournalEntry> entries;
        TimeInterval expected;
    };
    // A run's workingSeconds is the largest value carried by any of its entries, whatever their
    // kind, and 0 when none carries one.
    const Case cases[] = {
        {"larger first", {withSeconds(Kind::turnFinished, 0, 120), withSeconds(Kind::turnFinished, 1, 90)}, 120},
        {"larger later", {withSeconds(Kind::turnFinished, 0, 90), withSeconds(Kind::turnFinished, 1, 120.5)}, 120.5},
        {"none carried", {withSeconds(Kind::runStarted, 0, std::nullopt)}, 0},
        {"an approval carrying one", {withSeconds(Kind::approval, 0, 42)}, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Report report = build(c.entries);
        ASSERT_EQ(report.runs.size(), 1u);
        EXPECT_EQ(report.runs[0].workingSeconds, c.expected);
    }
}

TEST_F(ReportBuild, LiveRunsOverride) {
    struct Case {
        const char* name;
        std::vector<Kind> kinds;
        RunStatus status;
        Outcome outcome;
    };
    // A live working or waiting run reads as running, and a live paused run as paused. An idle run
    // reads as finished when the journal shows any finished turn, and otherwise keeps the
    // journal's outcome.
    const Case cases[] = {
        {"working after ended", {Kind::runStarted, Kind::runEnded}, RunStatus::working, Outcome::running},
        {"waiting after a turn", {Kind::turnFinished}, RunStatus::waiting, Outcome::running},
        {"paused live", {Kind::runStarted}, RunStatus::paused, Outcome::paused},
        {"idle without turns keeps ended", {Kind::runStarted, Kind::runEnded}, RunStatus::idle, Outcome::ended},
        {"idle without turns keeps paused", {Kind::runStarted, Kind::paused}, RunStatus::idle, Outcome::paused},
        {"idle with a turn", {Kind::turnFinished, Kind::paused}, RunStatus::idle, Outcome::finished},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<JournalEntry> entries;
        for (std::size_t i = 0; i < c.kinds.size(); ++i) entries.push_back(entry(c.kinds[i], static_cast<int>(i)));
        const Report report = build(entries, {liveRun(kClaude, c.status)});
        ASSERT_EQ(report.runs.size(), 1u);
        EXPECT_EQ(report.runs[0].outcome, c.outcome);
    }
}

TEST_F(ReportBuild, LiveRunsRaiseWorkingTimeAndAddNoRuns) {
    JournalEntry turn = entry(Kind::turnFinished, 3);
    turn.workingSeconds = 100;
    JournalEntry other = entry(Kind::turnFinished, 4, kCodex);
    other.workingSeconds = 300;
    const RunKey unseen{AgentKind::grok(), "s3"};
    // A live run's working time replaces the journal's only when it is larger: 250 replaces 100,
    // but 200 does not replace 300. The unseen live run adds no summary, and the total is 250 +
    // 300 = 550.
    const Report report = build({turn, other}, {liveRun(unseen, RunStatus::working, 999),
                                                liveRun(kCodex, RunStatus::idle, 200),
                                                liveRun(kClaude, RunStatus::working, 250)});
    ASSERT_EQ(report.runs.size(), 2u);
    EXPECT_EQ(report.runs[0].run, kClaude);
    EXPECT_EQ(report.runs[0].workingSeconds, 250);
    EXPECT_EQ(report.runs[1].run, kCodex);
    EXPECT_EQ(report.runs[1].workingSeconds, 300);
    EXPECT_EQ(report.totalWorkingSeconds(), 550);
    // Journal-only fields stay the journal's.
    EXPECT_EQ(report.runs[0].firstSeen, at(3));
    EXPECT_EQ(report.runs[0].turnsFinished, 1);
}

TEST_F(ReportBuild, Projects) {
    auto inFolder = [](const RunKey& key, int minute, std::optional<std::string> cwd) {
        JournalEntry e = entry(Kind::runStarted, minute, key);
        e.cwd = std::move(cwd);
        return e;
    };
    // The project comes from the last entry of the run that has a cwd. An entry without one keeps
    // the earlier project, so the claude run stays "b" and the codex run moves to "d".
    const Report report = build({inFolder(kClaude, 0, "/a/b/"), inFolder(kCodex, 1, "/a/c"),
                                 inFolder(kClaude, 2, std::nullopt), inFolder(kCodex, 3, "/a/d//")});
    ASSERT_EQ(report.runs.size(), 2u);
    EXPECT_EQ(report.runs[0].project, "b");
    EXPECT_EQ(report.runs[1].project, "d");

    struct Case {
        const char* cwd;
        const char* project;
    };
    // The folder rule matches displayName's: "/" stays "/", a relative name is kept whole, and an
    // empty cwd gives an empty project rather than none.
    const Case cases[] = {{"/", "/"}, {"project", "project"}, {"/Users/a/my app", "my app"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cwd);
        EXPECT_EQ(build({inFolder(kClaude, 0, c.cwd)}).runs.at(0).project, c.project);
    }
}

TEST_F(ReportBuild, OrderByFirstSeenThenKey) {
    const RunKey a{AgentKind::claude(), "a"};
    const RunKey b{AgentKind::claude(), "b"};
    const RunKey c{AgentKind::codex(), "c"};
    // c is seen first; a and b share a first date; a later entry of b dated
    // earlier than its first one moves neither date backwards.
    JournalEntry backdated = entry(Kind::approval, 1, b);
    // Summaries are sorted by firstSeen, and equal dates by key, so a comes before b although b's
    // entry is listed first.
    const Report report = build({entry(Kind::runStarted, 0, c), entry(Kind::runStarted, 5, b),
                                 entry(Kind::runStarted, 5, a), entry(Kind::turnFinished, 9, b), backdated});
    ASSERT_EQ(report.runs.size(), 3u);
    EXPECT_EQ(report.runs[0].run, c);
    EXPECT_EQ(report.runs[1].run, a);
    EXPECT_EQ(report.runs[2].run, b);
    EXPECT_EQ(report.runs[2].firstSeen, at(5));
    EXPECT_EQ(report.runs[2].lastSeen, at(9));
}

// ---------------------------------------------------------------------------
// Text.

using ReportText = LocalTimeFixture;

TEST_F(ReportText, WholeReport) {
    // The Report fields in order are since, generatedAt, runs, sleeps and guards. A RunSummary is
    // run, project, firstSeen, lastSeen, workingSeconds, turnsFinished, pauses and outcome.
    Report report{kSince, kNow, {}, {"10:10 lid closed", "11:00 sleep"}, {"09:00 thermal: hot", "09:30 network"}};
    report.runs.push_back(Report::RunSummary{kClaude, "api", at(0), at(60), 3900, 3, {}, Outcome::finished});
    report.runs.push_back(
        Report::RunSummary{kCodex, std::nullopt, at(5), at(50), 59, 0, {"09:20 thermal", "09:40 user"}, Outcome::paused});
    report.runs.push_back(Report::RunSummary{RunKey{AgentKind("my agent"), "x"}, "web", at(7), at(8), 61, 1, {},
                                             Outcome::running});
    // The total is 3900 + 59 + 61 = 4020 s, which is 67 min and shows as "1h 7m". Each run line
    // gives the name, the project if any, the outcome, the duration, and the turns only when
    // nonzero. Pauses go on an indented line, and guards are listed before sleeps.
    EXPECT_EQ(report.renderText(), "Orvia report since Mon 9:00\u202FAM\n"
                                   "3 run(s) \u00B7 1h 7m of agent work\n"
                                   "1. Claude \u00B7 api \u00B7 finished \u00B7 1h 5m \u00B7 3 turn(s)\n"
                                   "2. Codex \u00B7 paused \u00B7 <1m\n"
                                   "   paused: 09:20 thermal, 09:40 user\n"
                                   "3. My Agent \u00B7 web \u00B7 running \u00B7 1m \u00B7 1 turn(s)\n"
                                   "Guards: 09:00 thermal: hot; 09:30 network\n"
                                   "Sleeps: 10:10 lid closed; 11:00 sleep");
}

TEST_F(ReportText, RunsWithoutGuardsOrSleeps) {
    const Report report{kSince, kNow, {Report::RunSummary{kClaude, std::nullopt, at(0), at(0), 0, 0, {}, Outcome::ended}},
                        {}, {}};
    EXPECT_EQ(report.renderText(), "Orvia report since Mon 9:00\u202FAM\n"
                                   "1 run(s) \u00B7 <1m of agent work\n"
                                   "1. Claude \u00B7 ended \u00B7 <1m");
}

TEST_F(ReportText, NoRunsHidesGuardsAndSleeps) {
    const Report report{kSince, kNow, {}, {"10:10 sleep"}, {"09:00 guard"}};
    EXPECT_EQ(report.renderText(), "No agent runs since Mon 9:00\u202FAM.");
    // pin switches the zone and locale, so 08:00 UTC shows as 17:00 in Tokyo, in the German short
    // weekday form.
    pin("Asia/Tokyo", "de_DE");
    EXPECT_EQ(report.renderText(), "No agent runs since Mo., 17:00.");
    pin("Europe/London", "en_GB");
    EXPECT_EQ(report.renderText(), "No agent runs since Mon 08:00.");
}

TEST(ReportDuration, Texts) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Anything under 60 s, negatives and NaN show "<1m". Minutes are cut, not rounded, and from
    // one hour on the form is "Hh Mm". The huge cases clamp to 9223372036854775807 whole minutes,
    // which splits into 153722867280912930 h and 7 m.
    const Case cases[] = {
        {0, "<1m"},
        {59.9, "<1m"},
        {-30, "<1m"},
        {-3600, "<1m"},
        {60, "1m"},
        {119.9, "1m"},
        {3599, "59m"},
        {3600, "1h 0m"},
        {3659.9, "1h 0m"},
        {3900, "1h 5m"},
        {5400, "1h 30m"},
        {90000, "25h 0m"},
        {std::numeric_limits<double>::quiet_NaN(), "<1m"},
        // Far beyond any real value: clamped, never undefined.
        {1e300, "153722867280912930h 7m"},
        {std::numeric_limits<double>::infinity(), "153722867280912930h 7m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Report::duration(c.seconds), c.text);
    }
}

// ---------------------------------------------------------------------------
// JSON.

Report sampleReport() {
    return Report{kSince,
                  kNow,
                  {Report::RunSummary{kClaude, "api", at(0), at(60), 3900.5, 3, {"09:20 thermal"}, Outcome::finished},
                   Report::RunSummary{kCodex, std::nullopt, at(5), at(50), 59, 0, {}, Outcome::ended}},
                  {"10:10 lid closed"},
                  {"09:00 thermal: hot"}};
}

TEST(ReportJSON, Shape) {
    const Json json = toJSON(sampleReport());
    EXPECT_EQ(keysOf(json), (std::set<std::string>{"since", "generatedAt", "runs", "sleeps", "guards"}));
    // Dates are written in UTC with whole seconds, and a run without a project has no "project"
    // key at all.
    EXPECT_EQ(json["since"], "2026-03-02T08:00:00Z");
    EXPECT_EQ(json["runs"][0],
              Json::parse(R"({"run":{"agent":"claude","session":"s1"},"project":"api",
                  "firstSeen":"2026-03-02T08:00:00Z","lastSeen":"2026-03-02T09:00:00Z","workingSeconds":3900.5,
                  "turnsFinished":3,"pauses":["09:20 thermal"],"outcome":"finished"})"));
    EXPECT_FALSE(json["runs"][1].contains("project"));
    EXPECT_EQ(roundTrip(sampleReport()), sampleReport());
}

TEST(ReportJSON, Reading) {
    const Json summary = toJSON(sampleReport())["runs"][0];
    expectEveryKeyRequired<Report::RunSummary>(
        summary, {"run", "firstSeen", "lastSeen", "workingSeconds", "turnsFinished", "pauses", "outcome"});
    // project is not in the required list for a summary: a null or missing project reads as none.
    expectEveryKeyRequired<Report>(toJSON(sampleReport()), {"since", "generatedAt", "runs", "sleeps", "guards"});

    EXPECT_FALSE(fromJSON<Report::RunSummary>(withNull(summary, "project")).project);
    Json extra = summary;
    extra["unknown"] = 1;
    // The tree reader ignores unknown keys; ReportReader, further down, refuses them.
    EXPECT_EQ(fromJSON<Report::RunSummary>(extra), sampleReport().runs[0]);

    for (const char* outcome : {"finished", "running", "paused", "ended"}) {
        Json changed = summary;
        changed["outcome"] = outcome;
        // Outcomes are written as their lowercase names and read case-sensitively, and a number is
        // refused.
        EXPECT_EQ(rawValue(fromJSON<Report::RunSummary>(changed).outcome), outcome);
    }
    for (Json bad : {Json("Finished"), Json("stopped"), Json(1)}) {
        Json changed = summary;
        changed["outcome"] = bad;
        EXPECT_THROW(fromJSON<Report::RunSummary>(changed), JSONError);
    }
    Json fractional = summary;
    fractional["turnsFinished"] = 1.5;
    EXPECT_THROW(fromJSON<Report::RunSummary>(fractional), JSONError);
}

TEST(ReportJSON, FractionalDatesDoNotSurviveTheWire) {
    Report report = sampleReport();
    report.generatedAt += std::chrono::milliseconds(500);
    EXPECT_NE(roundTrip(report), report);
    // Dates are written as whole seconds, so the 500 ms is cut off and the date reads back as
    // kNow.
    EXPECT_EQ(roundTrip(report).generatedAt, kNow);
}

/// Reports whose texts and numbers take every path of their JSON form: blanks
/// aside, quotes, control characters, characters beyond ASCII, broken UTF-8,
/// whole and fractional numbers at the edges of their forms.
std::vector<Report> variedReports() {
    const std::vector<std::string> texts{"",
                                         "api",
                                         "say \"hi\" \\ there",
                                         "line\nbreak\ttab\x01\x1f\x7f",
                                         "caf\xc3\xa9 \xf0\x9f\x9a\x80 \xe2\x80\xae",
                                         "cut \xe2\x82 and \xff stray"};
    const std::vector<double> numbers{0.0,   -0.0, 0.5,    59,    3900.5,  1.0 / 3,      999'999'999'999'999.0,
                                      1e15,  -3,   1e300, 5e-324, 123456.789, 4.0e14 + 0.5, -1e16};
    std::vector<Report> reports{Report{kSince, kNow, {}, {}, {}}, sampleReport()};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        Report report = sampleReport();
        report.runs[0].project = texts[i];
        report.runs[0].pauses = {texts[i], "09:20 " + texts[i]};
        // Each text is also used as an agent kind, with the next text as the session, so keys pass
        // through the same escaping paths.
        report.runs[1].run = RunKey{AgentKind(texts[i]), texts[(i + 1) % texts.size()]};
        report.sleeps = {texts[i]};
        report.guards = {texts[i], texts[(i + 2) % texts.size()]};
        reports.push_back(report);
    }
    for (double number : numbers) {
        Report report = sampleReport();
        report.runs[1].workingSeconds = number;
        report.runs[1].turnsFinished = static_cast<int64_t>(number / 7);
        reports.push_back(report);
    }
    return reports;
}

// The service writes the report's text itself; what it writes must be what
// the JSON library would have, whatever the journal held.
TEST(ReportJSON, TextWrittenStraightIsTheLibrarysByteForByte) {
    for (const auto& report : variedReports())
        EXPECT_EQ(ReportJSON::text(report), OrviaJSON::encode(toJSON(report), false));

    Report infinite = sampleReport();
    infinite.runs[0].workingSeconds = std::numeric_limits<double>::infinity();
    // Infinity has no JSON number form, so the direct writer throws just as the library path
    // would.
    EXPECT_THROW(ReportJSON::text(infinite), JSONError);
}

// The client reads the report without a JSON tree: whatever it reads, it
// reads as the tree would; what it does not take, it leaves to the tree.
TEST(ReportReader, ReadsWhatTheTreeReadsInAndOutOfItsEnvelope) {
    for (const auto& report : variedReports()) {
        const std::string text = ReportJSON::text(report);
        const auto read = ReportReader::read(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(*read, fromJSON<Report>(OrviaJSON::parse(text))) << text;
        // Blanks and escapes where the library writes none take the library's own reading.
        const std::string spaced = OrviaJSON::encode(toJSON(report), true);
        EXPECT_EQ(ReportReader::read(spaced), read) << spaced;
        const std::string enveloped = R"({ "report": {"_0":)" + text + "}}";
        // The key path picks the nested value inside an envelope, and a path to a key that is
        // absent yields nothing.
        EXPECT_EQ(ReportReader::read(enveloped, {"report", "_0"}), read);
        EXPECT_FALSE(ReportReader::read(enveloped, {"report", "_1"}));
    }
    const std::string escaped = R"({"generatedAt":"2026-03-02T20:00:00Z","guards":["a\u0041\n"],"runs":[],)"
                                R"("since":"2026-03-02T08:00:00Z","sleeps":[]})";
    ASSERT_TRUE(ReportReader::read(escaped));
    EXPECT_EQ(ReportReader::read(escaped)->guards, std::vector<std::string>{"aA\n"});
}

TEST(ReportReader, LeavesToTheTreeWhatItDoesNotTake) {
    const Json summary = toJSON(sampleReport())["runs"][0];
    auto withSummary = [](const std::string& text) {
        return R"({"generatedAt":"2026-03-02T20:00:00Z","guards":[],"runs":[)" + text +
               R"(],"since":"2026-03-02T08:00:00Z","sleeps":[]})";
    };
    auto changed = [&](const std::string& key, const Json& value) {
        Json changed = summary;
        changed[key] = value;
        return withSummary(OrviaJSON::encode(changed, false));
    };
    auto without = [&](const std::string& key) {
        Json changed = summary;
        changed.erase(key);
        return withSummary(OrviaJSON::encode(changed, false));
    };
    const std::string plain = OrviaJSON::encode(summary, false);
    // The reader refuses each of these cases: empty or non-object input, cut-off or trailing text,
    // an extra array element, a duplicate key, an unknown key, an integer written with a fraction,
    // a string where a number belongs, fractional seconds in a date, wrong value types, a run key
    // with a key missing or added, a missing outcome, a wrong-case key, an integer past 64 bits, a
    // leading zero, and a lone surrogate escape.
    const std::vector<std::string> refused{
        "",
        "null",
        "[]",
        withSummary(plain).substr(1),
        withSummary(plain) + "x",
        withSummary(plain + ",1"),
        withSummary(R"({"firstSeen":"2026-03-02T08:00:00Z",)" + plain.substr(1)), // a key twice
        changed("unknown", 1),
        changed("turnsFinished", 3.0),
        changed("turnsFinished", -1.5),
        changed("turnsFinished", "3"),
        changed("workingSeconds", "59"),
        changed("outcome", "stopped"),
        changed("firstSeen", "2026-03-02T08:00:00.5Z"),
        changed("pauses", Json::array({1})),
        changed("run", Json{{"agent", "claude"}}),
        changed("run", Json{{"agent", "claude"}, {"session", "s1"}, {"host", "h"}}),
        without("outcome"),
        withSummary(plain).replace(withSummary(plain).find("\"since\""), 8, "\"Since\""),
        withSummary(R"({"turnsFinished":18446744073709551616})"),
        withSummary(R"({"turnsFinished":01})"),
        R"({"generatedAt":"2026-03-02T20:00:00Z","guards":["\ud800"],"runs":[],"since":"2026-03-02T08:00:00Z","sleeps":[]})",
    };
    for (const auto& text : refused) EXPECT_FALSE(ReportReader::read(text)) << text;

    // A missing project and a null one read as none; a whole number of seconds reads as seconds.
    for (const auto& text : {without("project"), changed("project", nullptr), changed("workingSeconds", 3900)}) {
        const auto read = ReportReader::read(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(*read, fromJSON<Report>(OrviaJSON::parse(text))) << text;
    }
}

TEST(ReportSummary, Id) {
    // The id is the agent's raw name and the session joined by a colon.
    EXPECT_EQ(sampleReport().runs[0].id(), "claude:s1");
}

} // namespace

namespace {

JournalEntry serviceStart(int minute) {
    // A power entry that names no run and carries the service-started reason that build looks for.
    return JournalEntry{.date = at(minute),
                        .kind = Kind::power,
                        .reason = std::string(JournalEntry::serviceStartedReason)};
}

JournalEntry takenUp(int minute, TimeInterval workingSeconds = 0) {
    // A power entry for kClaude carrying the taken-up reason, with a cwd and optional working
    // seconds, like one written right after a service start.
    return JournalEntry{.date = at(minute),
                        .kind = Kind::power,
                        .run = kClaude,
                        .cwd = "/w/app",
                        .reason = std::string(JournalEntry::runTakenUpReason),
                        .workingSeconds = workingSeconds};
}

} // namespace

// A service start ends every run the stopped service left running or paused,
// where it stood; a run that goes on starts again with its next entry.
TEST_F(ReportBuild, AServiceStartEndsTheRunsOfTheServiceBefore) {
    struct Case {
        const char* name;
        std::vector<JournalEntry> entries;
        std::vector<orvia::Run> live;
        Outcome outcome;
    };
    auto paused = entry(Kind::paused, 2);
    paused.reason = "user";
    auto otherPower = serviceStart(3);
    otherPower.reason = "release";
    // A service start ends a running or paused run, but a finished run stays finished. A later
    // entry of the run makes it running again, and a live working run overrides the end. A power
    // entry with another reason ends nothing, and a start dated before the period is dropped with
    // the rest.
    const Case cases[] = {
        {"running", {entry(Kind::runStarted, 1), serviceStart(3)}, {}, Outcome::ended},
        {"paused", {entry(Kind::runStarted, 1), paused, serviceStart(3)}, {}, Outcome::ended},
        {"finished", {entry(Kind::runStarted, 1), entry(Kind::turnFinished, 2), serviceStart(3)}, {}, Outcome::finished},
        {"going on", {entry(Kind::runStarted, 1), serviceStart(3), entry(Kind::runStarted, 4)}, {}, Outcome::running},
        {"live again", {entry(Kind::runStarted, 1), serviceStart(3)}, {liveRun(kClaude, RunStatus::working)}, Outcome::running},
        {"another power entry", {entry(Kind::runStarted, 1), otherPower}, {}, Outcome::running},
        {"a start before the period", {serviceStart(-1), entry(Kind::runStarted, 1)}, {}, Outcome::running},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Report report = build(c.entries, c.live);
        ASSERT_EQ(report.runs.size(), 1u);
        EXPECT_EQ(report.runs[0].outcome, c.outcome);
        // The run's own entries say when it was last seen, not the start.
        Date lastOfRun = at(0);
        for (const auto& e : c.entries)
            if (e.run) lastOfRun = std::max(lastOfRun, e.date);
        EXPECT_EQ(report.runs[0].lastSeen, lastOfRun);
        EXPECT_TRUE(report.guards.empty());
        EXPECT_TRUE(report.sleeps.empty());
    }
}

// A run the starting service took up is one run that goes on: the start
// does not end it, and it ends, finishes or stays live as any other.
TEST_F(ReportBuild, ARunTakenUpAtAServiceStartGoesOn) {
    struct Case {
        const char* name;
        std::vector<JournalEntry> entries;
        std::vector<orvia::Run> live;
        Outcome outcome;
        int64_t turns;
    };
    auto paused = entry(Kind::paused, 2);
    paused.reason = "user";
    // A taken-up entry right after the start keeps the run going, and a run paused before the
    // start comes back as running. With two starts, only the last one, which the taken-up entry
    // follows, matters. An unrelated entry between the start and the taken-up entry breaks the
    // link, so the run ends. In every case the taken-up entry's cwd still sets the project to
    // "app".
    const Case cases[] = {
        {"running", {entry(Kind::runStarted, 1), serviceStart(3), takenUp(3)}, {}, Outcome::running, 0},
        {"paused, taken up working", {entry(Kind::runStarted, 1), paused, serviceStart(3), takenUp(3)}, {}, Outcome::running, 0},
        {"finished", {entry(Kind::runStarted, 1), entry(Kind::turnFinished, 2), serviceStart(3), takenUp(3)}, {},
         Outcome::finished, 1},
        {"after a start cut short", {entry(Kind::runStarted, 1), serviceStart(3), serviceStart(4), takenUp(4)}, {},
         Outcome::running, 0},
        {"ended later", {entry(Kind::runStarted, 1), serviceStart(3), takenUp(3), entry(Kind::runEnded, 5)}, {},
         Outcome::ended, 0},
        {"finished later",
         {entry(Kind::runStarted, 1), serviceStart(3), takenUp(3), entry(Kind::turnFinished, 5), entry(Kind::runEnded, 6)},
         {},
         Outcome::finished,
         1},
        {"live and working", {entry(Kind::runStarted, 1), serviceStart(3), takenUp(3)},
         {liveRun(kClaude, RunStatus::working)}, Outcome::running, 0},
        {"its start earlier than the period", {serviceStart(3), takenUp(3)}, {}, Outcome::running, 0},
        // Only the start's own entries follow it; one later restores nothing.
        {"taken up past other entries", {entry(Kind::runStarted, 1), serviceStart(3), entry(Kind::sleep, 4, std::nullopt), takenUp(5)},
         {}, Outcome::ended, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Report report = build(c.entries, c.live);
        ASSERT_EQ(report.runs.size(), 1u);
        EXPECT_EQ(report.runs[0].outcome, c.outcome);
        EXPECT_EQ(report.runs[0].turnsFinished, c.turns);
        EXPECT_EQ(report.runs[0].project, "app");
    }
}

TEST_F(ReportBuild, ARunTakenUpKeepsCountingItsWorkingTime) {
    // The 1500 s carried by the taken-up entry counts like any other entry's, and a live run's
    // larger 2100 s replaces it while firstSeen stays at the first journal entry.
    const std::vector<JournalEntry> entries{entry(Kind::runStarted, 1), serviceStart(30), takenUp(30, 1500)};
    EXPECT_EQ(build(entries).runs.at(0).workingSeconds, 1500);
    const Report live = build(entries, {liveRun(kClaude, RunStatus::working, 2100)});
    ASSERT_EQ(live.runs.size(), 1u);
    EXPECT_EQ(live.runs[0].workingSeconds, 2100);
    EXPECT_EQ(live.runs[0].firstSeen, at(1));
    EXPECT_EQ(live.runs[0].outcome, Outcome::running);
}
