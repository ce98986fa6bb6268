#include <gtest/gtest.h>

#include "OrviaKit/RemoteReplies.hpp"
#include "OrviaKitTests/RepliesTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

using Placement = RemoteReply::Placement;

DaemonStatus statusWith(std::vector<orvia::Run> runs) {
    DaemonStatus status{.version = "0.5.0",
                        .headline = "ignored by the phone",
                        .enabled = true,
                        .runs = {},
                        .system = SystemSnapshot{.powerSource = PowerSource::ac},
                        .plan = PowerPlan::released(),
                        .helperInstalled = true,
                        .remoteChannels = {"telegram"},
                        .pendingApprovals = {}};
    for (auto& run : runs) status.runs.push_back({std::move(run), std::nullopt});
    return status;
}

orvia::Run working(const std::string& session, TimeInterval seconds = 0) {
    return makeRun("claude", session, RunStatus::working, seconds);
}

const AlertAction kAwake{SIGN_SUN " Awake 1h", "stayawake 60"};
const AlertAction kRelease{SIGN_MOON " Release", "release"};
const std::vector<AlertAction> kRefreshRow{{SIGN_REFRESH " Refresh", "status"}, {SIGN_CHART " Report", "report"}};
const std::string kCalmFooter =
    "\n\n" SIGN_PLUG " Plugged in  " SIGN_THERMOMETER " Cool\n" SIGN_MOON " The computer can sleep\n<i>Updated 09:00:00</i>";

using RemoteRepliesStatus = RepliesTest;

TEST_F(RemoteRepliesStatus, WholeMessages) {
    struct Case {
        const char* name;
        DaemonStatus status;
        std::optional<std::string> note;
        std::string html;
        ButtonRows buttons;
    };

    DaemonStatus off = statusWith({working("a")});
    off.enabled = false;
    off.pendingApprovals = {ApprovalTicket{"0123456789", {AgentKind::claude(), "a"}, "Bash", "ls"}};

    DaemonStatus busy = statusWith({});
    {
        orvia::Run claude = working("s1", 65 * 60);
        claude.cwd = "/Users/me/api/";
        claude.toolCount = 3;
        orvia::Run codex = makeRun("codex", "s2", RunStatus::waiting, 10);
        codex.waitingSince = minutesFromNow(-5);
        orvia::Run grok = makeRun("grok", "s3", RunStatus::paused, 120);
        grok.pauseReason = PauseReason::user;
        grok.cwd = "/tmp/R&D";
        busy = statusWith({claude, codex, grok});
        busy.pendingApprovals = {
            ApprovalTicket{"0123456789", claude.key, "Bash<sudo>", "ls"},
            ApprovalTicket{"abcdefabcd", codex.key, "AskUserQuestion", "?", std::nullopt,
                           std::vector<AgentQuestion>{{"Which?", std::nullopt, {option("A")}, false}}},
        };
        busy.system = SystemSnapshot{.powerSource = PowerSource::battery,
                                     .batteryPercent = 57,
                                     .thermal = ThermalLevel::serious,
                                     .lidClosed = true,
                                     .networkReachable = false};
        busy.plan = PowerPlan{.preventIdleSleep = true, .disableLidSleep = true};
        busy.stayAwakeUntil = minutesFromNow(60);
    }

    DaemonStatus allIdle =
        statusWith({makeRun("claude", "a", RunStatus::idle, 60), makeRun("codex", "b", RunStatus::idle)});
    allIdle.runs[0].run.statusSince = minutesFromNow(-3);

    DaemonStatus pastHold = statusWith({});
    pastHold.stayAwakeUntil = minutesFromNow(-1);
    pastHold.plan.preventIdleSleep = true;

    const Case cases[] = {
        {"off, with a note",
         off,
         "<b>Paused 2 agents</b>",
         "<b>Paused 2 agents</b>\n\n" SIGN_COFFEE " <b>Orvia is off</b>\nThe computer sleeps normally and agents aren't "
         "watched.",
         {{{SIGN_PLAY " Turn on", "on"}}}},
        {"off",
         off,
         std::nullopt,
         SIGN_COFFEE " <b>Orvia is off</b>\nThe computer sleeps normally and agents aren't watched.",
         {{{SIGN_PLAY " Turn on", "on"}}}},
        {"no runs",
         statusWith({}),
         std::nullopt,
         SIGN_COFFEE " <b>All quiet</b>\nNo agents running." + kCalmFooter,
         {{kAwake}, kRefreshRow}},
        {"a note before the status",
         statusWith({}),
         "Done.",
         "Done.\n\n" SIGN_COFFEE " <b>All quiet</b>\nNo agents running." + kCalmFooter,
         {{kAwake}, kRefreshRow}},
        {"busy",
         busy,
         std::nullopt,
         SIGN_COFFEE " <b>1 working" DOT "1 waiting" DOT "1 paused</b>\n"
                     "\n"
                     "1. <b>Claude</b>" DOT "api\n"
                     "     " SIGN_GREEN " Working" DOT "1h 5m so far" DOT "3 tool calls\n"
                     "\n"
                     "2. <b>Codex</b>\n"
                     "     " SIGN_YELLOW " Waiting for you" DOT "5m\n"
                     "\n"
                     "3. <b>Grok</b>" DOT "R&amp;D\n"
                     "     " SIGN_PAUSE " Paused, paused by you" DOT "2m worked\n"
                     "\n" SIGN_HAND " <b>Needs your OK:</b> Bash&lt;sudo&gt; for Claude\n"
                     "\n" SIGN_QUESTION " <b>Codex is asking you something</b>\n"
                     "\n" SIGN_BATTERY " 57%  " SIGN_HOT " Hot  " SIGN_LAPTOP " Lid closed, running  " SIGN_OFFLINE
                     " Offline\n" SIGN_SUN " Staying awake until 10:00\n"
                     "<i>Updated 09:00:00</i>",
         {{{SIGN_PAUSE " 1", "pause claude:s1"},
           {SIGN_PAUSE " 2", "pause codex:s2"},
           {SIGN_PLAY " 3", "resume grok:s3"}},
          {{SIGN_PAUSE " Pause all", "pause"}, {SIGN_PLAY " Resume all", "resume"}, kRelease},
          kRefreshRow}},
        {"all idle",
         allIdle,
         std::nullopt,
         SIGN_COFFEE " <b>All quiet</b>\n"
                     "\n"
                     "1. <b>Claude</b>\n"
                     "     " SIGN_CHECK " Done" DOT "1m worked" DOT "idle 3m\n"
                     "\n"
                     "2. <b>Codex</b>\n"
                     "     " SIGN_CHECK " Done" DOT "&lt;1m worked" DOT "idle 1h 0m" +
             kCalmFooter,
         {{kAwake}, kRefreshRow}},
        {"stay-awake already over",
         pastHold,
         std::nullopt,
         SIGN_COFFEE " <b>All quiet</b>\nNo agents running.\n\n" SIGN_PLUG " Plugged in  " SIGN_THERMOMETER
                     " Cool\n" SIGN_SUN " Keeping the computer awake while agents work\n<i>Updated 09:00:00</i>",
         {{kAwake}, kRefreshRow}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RemoteReply reply = RemoteReplies::status(c.status, c.note, kNow);
        EXPECT_EQ(reply.html, c.html);
        EXPECT_EQ(reply.buttons, c.buttons);
        EXPECT_EQ(reply.placement, Placement::replace());
        EXPECT_FALSE(reply.toast);
        EXPECT_FALSE(reply.forceReply);
    }
}

TEST_F(RemoteRepliesStatus, TheAwakeLineSaysNotHeldAwakeWhileNothingHolds) {
    struct Case {
        const char* name;
        bool stayAwake;
        std::optional<AwakeHold> hold;
        std::string line;
    };
    const AwakeHold granted{{"logind's idle lock", "logind's sleep lock"}};
    const AwakeHold refused{{}, "logind gave no idle or sleep lock"};
    const Case cases[] = {
        {"agents, granted", false, granted, SIGN_SUN " Keeping the computer awake while agents work"},
        {"agents, a service that does not tell", false, std::nullopt,
         SIGN_SUN " Keeping the computer awake while agents work"},
        {"agents, refused", false, refused, SIGN_MOON " Not held awake: logind gave no idle or sleep lock"},
        {"agents, nothing granted yet", false, AwakeHold{{}}, SIGN_MOON " Not held awake"},
        {"stay-awake, granted", true, granted, SIGN_SUN " Staying awake until 10:00"},
        {"stay-awake, refused", true, refused, SIGN_MOON " Not held awake: logind gave no idle or sleep lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DaemonStatus status = statusWith({working("a")});
        status.plan = PowerPlan{.preventIdleSleep = true, .reasons = {"Claude working"}};
        if (c.stayAwake) status.stayAwakeUntil = minutesFromNow(60);
        status.awakeHold = c.hold;
        const std::string html = RemoteReplies::status(status, std::nullopt, kNow).html;
        EXPECT_TRUE(html.ends_with("\n" + c.line + "\n<i>Updated 09:00:00</i>")) << html;
    }
}

// Two to four runs get a button each; the target is the run key unless it is
// longer than 56 characters.
TEST_F(RemoteRepliesStatus, ButtonRowsByRunCount) {
    const std::string key56Session(49, 'x'); // "claude:" + 49 = 56
    const std::string key57Session(50, 'y'); // 57
    std::string accented;                    // 49 characters, 98 bytes
    for (int i = 0; i < 49; ++i) accented += "e\u0301";

    struct Case {
        const char* name;
        std::vector<orvia::Run> runs;
        ButtonRows buttons;
    };
    const AlertAction pauseAll{SIGN_PAUSE " Pause all", "pause"};
    const Case cases[] = {
        {"one working run", {working("a")}, {{{SIGN_PAUSE " Pause", "pause"}, kAwake}, kRefreshRow}},
        {"one paused run",
         {makeRun("claude", "a", RunStatus::paused)},
         {{{SIGN_PLAY " Resume", "resume"}, kAwake}, kRefreshRow}},
        {"two runs, one idle",
         {makeRun("claude", "a", RunStatus::idle), working("b")},
         {{{SIGN_PAUSE " 2", "pause claude:b"}}, {pauseAll, kAwake}, kRefreshRow}},
        {"four runs",
         {working("a"), working("b"), working("c"), makeRun("claude", "d", RunStatus::waiting)},
         {{{SIGN_PAUSE " 1", "pause claude:a"},
           {SIGN_PAUSE " 2", "pause claude:b"},
           {SIGN_PAUSE " 3", "pause claude:c"},
           {SIGN_PAUSE " 4", "pause claude:d"}},
          {pauseAll, kAwake},
          kRefreshRow}},
        {"five runs",
         {working("a"), working("b"), working("c"), working("d"), working("e")},
         {{pauseAll, kAwake}, kRefreshRow}},
        {"long keys are numbered",
         {working(key56Session), working(key57Session), working(accented)},
         {{{SIGN_PAUSE " 1", "pause claude:" + key56Session},
           {SIGN_PAUSE " 2", "pause 2"},
           {SIGN_PAUSE " 3", "pause claude:" + accented}},
          {pauseAll, kAwake},
          kRefreshRow}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemoteReplies::status(statusWith(c.runs), std::nullopt, kNow).buttons, c.buttons);
    }
}

TEST_F(RemoteRepliesStatus, RunLines) {
    struct Case {
        const char* name;
        orvia::Run run;
        std::string line;
    };
    auto with = [](orvia::Run run, auto change) {
        change(run);
        return run;
    };
    const Case cases[] = {
        {"working, no tools", working("a", 65 * 60), SIGN_GREEN " Working" DOT "1h 5m so far"},
        {"working, one tool", with(working("a", 30), [](auto& r) { r.toolCount = 1; }),
         SIGN_GREEN " Working" DOT "&lt;1m so far" DOT "1 tool calls"},
        {"waiting since",
         with(makeRun("claude", "a", RunStatus::waiting),
              [](auto& r) {
                  r.waitingSince = minutesFromNow(-5);
                  r.statusSince = minutesFromNow(-50);
              }),
         SIGN_YELLOW " Waiting for you" DOT "5m"},
        {"waiting, status time",
         with(makeRun("claude", "a", RunStatus::waiting), [](auto& r) { r.statusSince = minutesFromNow(-120); }),
         SIGN_YELLOW " Waiting for you" DOT "2h 0m"},
        {"idle", with(makeRun("claude", "a", RunStatus::idle, 90), [](auto& r) { r.statusSince = minutesFromNow(-3); }),
         SIGN_CHECK " Done" DOT "1m worked" DOT "idle 3m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemoteReplies::runLine(c.run, kNow), c.line);
    }

    const std::pair<std::optional<PauseReason>, const char*> reasons[] = {
        {PauseReason::thermal, "the computer got too hot"},   {PauseReason::network, "the network dropped"},
        {PauseReason::stuck, "it looked stuck"},         {PauseReason::user, "paused by you"},
        {PauseReason::remote, "paused from your phone"}, {std::nullopt, "paused"},
    };
    for (const auto& [reason, text] : reasons) {
        SCOPED_TRACE(text);
        orvia::Run run = makeRun("claude", "a", RunStatus::paused, 3600);
        run.pauseReason = reason;
        EXPECT_EQ(RemoteReplies::runLine(run, kNow), std::string(SIGN_PAUSE " Paused, ") + text + DOT "1h 0m worked");
    }
}

TEST(RemoteRepliesLines, MachineLine) {
    struct Case {
        SystemSnapshot system;
        PowerPlan plan;
        std::string line;
    };
    const Case cases[] = {
        {{.powerSource = PowerSource::battery}, {}, SIGN_THERMOMETER " Cool"},
        {{.powerSource = PowerSource::ac, .thermal = ThermalLevel::fair},
         {},
         SIGN_PLUG " Plugged in  " SIGN_THERMOMETER " Warm"},
        {{.powerSource = PowerSource::unknown}, {}, SIGN_PLUG " Plugged in  " SIGN_THERMOMETER " Cool"},
        {{.powerSource = PowerSource::battery, .batteryPercent = 57, .thermal = ThermalLevel::serious},
         {},
         SIGN_BATTERY " 57%  " SIGN_HOT " Hot"},
        {{.powerSource = PowerSource::unknown, .batteryPercent = 80, .thermal = ThermalLevel::critical},
         {},
         SIGN_PLUG " 80%  " SIGN_FIRE " Critical"},
        {{.powerSource = PowerSource::ac, .lidClosed = true, .networkReachable = false},
         {.disableLidSleep = true},
         SIGN_PLUG " Plugged in  " SIGN_THERMOMETER " Cool  " SIGN_LAPTOP " Lid closed, running  " SIGN_OFFLINE
                   " Offline"},
        {{.powerSource = PowerSource::battery, .lidClosed = true},
         {.preventIdleSleep = true},
         SIGN_THERMOMETER " Cool  " SIGN_LAPTOP " Lid closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(RemoteReplies::machineLine(c.system, c.plan), c.line);
    }
}

TEST(RemoteRepliesLines, NameAndPeriod) {
    const std::tuple<const char*, std::optional<std::string>, const char*> names[] = {
        {"claude", std::nullopt, "<b>Claude</b>"},
        {"claude", "/Users/me/website", "<b>Claude</b>" DOT "website"},
        {"codex", "/Users/me/website/", "<b>Codex</b>" DOT "website"},
        {"new agent", "relative", "<b>New Agent</b>" DOT "relative"},
        {"a<b", "/x/R&D <1>", "<b>A&lt;b</b>" DOT "R&amp;D &lt;1&gt;"},
        {"grok", "/", "<b>Grok</b>" DOT "/"},
    };
    for (const auto& [agent, folder, text] : names) {
        SCOPED_TRACE(text);
        EXPECT_EQ(RemoteReplies::name(AgentKind(agent), folder), text);
    }

    const std::pair<int64_t, const char*> periods[] = {
        {1, "Last hour"},    {12, "Last 12 hours"}, {24, "Last 24 hours"}, {36, "Last 36 hours"}, {48, "Last 2 days"},
        {72, "Last 3 days"}, {168, "Last 7 days"},  {720, "Last 30 days"}, {50, "Last 50 hours"},
    };
    for (const auto& [hours, text] : periods) EXPECT_EQ(RemoteReplies::period(hours), text);
    EXPECT_EQ(std::vector<int64_t>(RemoteReplies::reportPeriods.begin(), RemoteReplies::reportPeriods.end()),
              (std::vector<int64_t>{12, 24, 72, 168}));
}

TEST(RemoteRepliesHelp, FixedMessage) {
    const RemoteReply reply = RemoteReplies::help();
    EXPECT_EQ(reply.html,
              SIGN_COFFEE " <b>Orvia</b>, from your phone\n"
                          "\n"
                          "<b>See</b>\n"
                          "/status" DOT "what's running\n"
                          "/report" DOT "what happened (/report 24 for a day)\n"
                          "\n"
                          "<b>Control</b>\n"
                          "/pause" DOT "/resume" DOT "all agents, or one: /pause 2\n"
                          "/stayawake 90" DOT "keep the computer awake for 90 min\n"
                          "/release" DOT "end the stay-awake hold\n"
                          "/sleep" DOT "put the computer to sleep\n"
                          "/off" DOT "/on" DOT "turn Orvia off or on\n"
                          "\n"
                          "Approvals arrive with " SIGN_CHECK " Approve and " SIGN_NO_ENTRY " Deny buttons.");
    EXPECT_EQ(reply.buttons, (ButtonRows{{{SIGN_COFFEE " Status", "status"}, {SIGN_CHART " Report", "report"}}}));
    EXPECT_EQ(reply.placement, Placement::replace());
}

TEST(RemoteRepliesUnknown, CutsAtFortyCharactersThenEscapes) {
    std::string combining;
    for (int i = 0; i < 41; ++i) combining += "e\u0301";
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {std::string(40, 'a'), std::string(40, 'a')},
        {std::string(41, 'a'), std::string(40, 'a') + ELLIPSIS},
        // The cut comes first: escaping first would cut "&lt;" apart.
        {std::string(39, 'a') + "<zz", std::string(39, 'a') + "&lt;" ELLIPSIS},
        {combining, combining.substr(0, combining.size() - 3) + ELLIPSIS},
        {"<b>hi</b> & bye", "&lt;b&gt;hi&lt;/b&gt; &amp; bye"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const RemoteReply reply = RemoteReplies::unknown(c.text);
        EXPECT_EQ(reply.html, "\U0001F914 I don't know \u201C" + c.shown + "\u201D.\nTap a button or send /help.");
        EXPECT_EQ(reply.buttons, (ButtonRows{{{SIGN_COFFEE " Status", "status"}, {SIGN_QUESTION " Help", "help"}}}));
        EXPECT_EQ(reply.placement, Placement::newMessage());
    }
}

TEST(RemoteRepliesNoMatch, ShowsTheWholeTargetEscaped) {
    const std::string target = std::string(60, 'z') + "<&>";
    const RemoteReply reply = RemoteReplies::noMatch(target);
    EXPECT_EQ(reply.html, "\U0001F937 No agent matches \u201C" + std::string(60, 'z') +
                              "&lt;&amp;&gt;\u201D.\nUse the number from /status.");
    EXPECT_EQ(reply.buttons, (ButtonRows{{{SIGN_COFFEE " Status", "status"}}}));
    EXPECT_EQ(reply.placement, Placement::newMessage());
    EXPECT_FALSE(reply.toast);
}

} // namespace
