/*
 * Checks the replies RemoteReplies gives to the phone's power commands: stay awake, release, the
 * sleep confirmation, sleep, cancel, and turning Orvia on or off. Most tests build a table of
 * replies and compare HTML, button rows, placement and toast in one loop. The later tests feed a
 * DaemonStatus with a power plan, an optional AwakeHold and a pending approval. They check that
 * release and notHeld report "not held awake" only when the plan wants the computer awake and the
 * hold lists no locks.
 */
#include <gtest/gtest.h>

#include "OrviaKit/RemoteReplies.hpp"
#include "OrviaKitTests/RepliesTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

using Placement = RemoteReply::Placement;

// This Status button is reused at the end of several replies.
const AlertAction kStatusButton{SIGN_COFFEE " Status", "status"};

using RemoteRepliesCommands = RepliesTest;

TEST_F(RemoteRepliesCommands, StayAwake) {
    struct Case {
        int64_t minutes;
        const char* length;
        const char* more;
    };
    // Durations print as hours and minutes, dropping a zero part (60 gives "1h", 30 gives "30m"),
    // and never switch to days (1440 gives "24h"). The +1h button asks for the current minutes
    // plus 60, so 90 becomes "stayawake 150".
    const Case cases[] = {
        {120, "2h", "stayawake 180"}, {90, "1h 30m", "stayawake 150"}, {60, "1h", "stayawake 120"},
        {30, "30m", "stayawake 90"},  {1440, "24h", "stayawake 1500"},
    };
    // Clock times in the replies sit one hour after this UTC instant, so the expected text depends
    // on the time zone the tests render in.
    const Date until = date("2026-03-02T09:30:00Z");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        const RemoteReply reply = RemoteReplies::stayAwake(c.minutes, until);
        // The shown end time comes from the until argument: it stays 10:30 whatever the minutes
        // are.
        EXPECT_EQ(reply.html, std::string(SIGN_SUN " <b>Keeping the computer awake until 10:30</b>\nThat's ") + c.length +
                                  ", even if no agent is working.");
        EXPECT_EQ(reply.buttons, (ButtonRows{{{"+1h", c.more}, {SIGN_MOON " Release", "release"}}}));
        EXPECT_EQ(reply.placement, Placement::replace());
        EXPECT_EQ(reply.toast, "Awake until 10:30");
    }
}

TEST_F(RemoteRepliesCommands, FixedAndCountedReplies) {
    struct Case {
        const char* name;
        RemoteReply reply;
        std::string html;
        ButtonRows buttons;
        Placement placement;
        std::optional<std::string> toast;
    };
    // After a release, the buttons offer an hour awake and Status.
    const ButtonRows releasedButtons{{{SIGN_SUN " Awake 1h", "stayawake 60"}, kStatusButton}};
    const ButtonRows sleepButtons{{{SIGN_SLEEPING " Sleep now", "sleep now"}, {"Cancel", "cancel"}}};
    const std::string released = SIGN_MOON " <b>Stay-awake hold released</b>\n";
    const std::string confirm = SIGN_SLEEPING " <b>Sleep the computer now?</b>\n";
    const std::string confirmTail =
        " still working and will stop until the computer wakes. You can't reach it from here while it sleeps.";
    // confirmSleep says "An agent is" for one agent and gives the number for more. Among these
    // replies, only it posts a new message and sets no toast while asking. Turning Orvia off
    // replaces the Status button with "Turn on".
    const Case cases[] = {
        {"released, nothing holds", RemoteReplies::released(DaemonStatus{}),
         released + "The computer can sleep normally now.", releasedButtons, Placement::replace(), "Released"},
        {"confirm one", RemoteReplies::confirmSleep(1), confirm + "An agent is" + confirmTail, sleepButtons,
         Placement::newMessage(), std::nullopt},
        {"confirm two", RemoteReplies::confirmSleep(2), confirm + "2 agents are" + confirmTail, sleepButtons,
         Placement::newMessage(), std::nullopt},
        {"sleeping",
         RemoteReplies::sleeping(),
         SIGN_SLEEPING " <b>Putting the computer to sleep.</b>\nOpen the lid or press a key to wake it.",
         {},
         Placement::replace(),
         "Going to sleep"},
        {"cancelled",
         RemoteReplies::cancelled(),
         SIGN_THUMBS_UP " Okay, left it as it was.",
         {{kStatusButton}},
         Placement::replace(),
         std::nullopt},
        {"on",
         RemoteReplies::enabled(true),
         SIGN_PLAY " <b>Orvia is on</b>\nThe computer stays awake while agents work.",
         {{kStatusButton}},
         Placement::replace(),
         "Orvia on"},
        {"off",
         RemoteReplies::enabled(false),
         SIGN_STOP " <b>Orvia is off</b>\nThe computer sleeps normally and agents aren't watched.",
         {{{SIGN_PLAY " Turn on", "on"}}},
         Placement::replace(),
         "Orvia off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reply.html, c.html);
        EXPECT_EQ(c.reply.buttons, c.buttons);
        EXPECT_EQ(c.reply.placement, c.placement);
        EXPECT_EQ(c.reply.toast, c.toast);
        // None of these replies asks for a typed answer.
        EXPECT_FALSE(c.reply.forceReply);
    }
}

TEST_F(RemoteRepliesCommands, AnswersThatWouldSayAwakeSayNotHeldWhereNothingHolds) {
    using NotHeld = RemoteReplies::NotHeld;
    const Date until = date("2026-03-02T09:30:00Z");
    // The angle bracket in the refusal text checks that the reason is HTML-escaped.
    const NotHeld refused{"logind gave no idle or sleep lock <idle>"};
    struct Case {
        const char* name;
        RemoteReply reply;
        std::string html;
        std::optional<std::string> toast;
    };
    const std::string released = SIGN_MOON " <b>Stay-awake hold released</b>\n";
    // With a NotHeld, stayAwake swaps the sun for the moon, titles itself "Not held awake", and
    // adds the reason after a colon when there is one. The wanted end time and length move to the
    // second line. enabled(true) appends the reason as a sentence, and enabled(false) ignores it.
    const Case cases[] = {
        {"stay awake, refused", RemoteReplies::stayAwake(90, until, refused),
         SIGN_MOON " <b>Not held awake: logind gave no idle or sleep lock &lt;idle&gt;</b>\nWants the computer awake "
                   "until 10:30. That's 1h 30m, even if no agent is working.",
         "Not held awake"},
        {"stay awake, nothing granted yet", RemoteReplies::stayAwake(120, until, NotHeld{}),
         SIGN_MOON " <b>Not held awake</b>\nWants the computer awake until 10:30. That's 2h, even if no agent is "
                   "working.",
         "Not held awake"},
        {"on", RemoteReplies::enabled(true, refused),
         SIGN_PLAY " <b>Orvia is on</b>\nIt wants the computer awake while agents work. Not held awake: logind "
                   "gave no idle or sleep lock &lt;idle&gt;.",
         "Orvia on"},
        {"off", RemoteReplies::enabled(false, refused),
         SIGN_STOP " <b>Orvia is off</b>\nThe computer sleeps normally and agents aren't watched.", "Orvia off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reply.html, c.html);
        EXPECT_EQ(c.reply.toast, c.toast);
    }
}

// The answer to a release says what the plan still holds the computer
// awake for, in the status's words, and that it can sleep only when nothing.
TEST_F(RemoteRepliesCommands, ReleasedSaysTheComputerCanSleepOnlyWhenThePlanHoldsNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> reasons;
        std::optional<AwakeHold> hold;
        std::string said;
    };
    // The first member of AwakeHold lists the locks held. With none listed, the second member
    // gives the refusal text, if any.
    const AwakeHold held{{"logind's idle lock", "logind's sleep lock"}};
    // Reasons are escaped and joined with semicolons. A "phone approval <id> pending" reason is
    // looked up in the pending ticket with that id and rewritten as its agent and project waiting
    // on the phone. A missing AwakeHold counts as held. A present one with no locks turns "still
    // keeps" into "wants" followed by "Not held awake".
    const Case cases[] = {
        {"nothing wanted", {}, AwakeHold{}, "The computer can sleep normally now."},
        {"one working", {"Claude (api) working"}, held, "Orvia still keeps the computer awake for: Claude (api) working."},
        {"two working", {"Claude (api) working", "Codex (web) working"}, held,
         "Orvia still keeps the computer awake for: Claude (api) working; Codex (web) working."},
        {"a run waits for the user", {"Claude (api) waiting for you"}, held,
         "Orvia still keeps the computer awake for: Claude (api) waiting for you."},
        {"a request waits on the phone", {"phone approval a1b2c3d4e5 pending"}, held,
         "Orvia still keeps the computer awake for: Claude (project) waiting for your answer on the phone."},
        {"a hold of another name", {"kept <awake> by you"}, held,
         "Orvia still keeps the computer awake for: kept &lt;awake&gt; by you."},
        {"a service that does not say what holds", {"Claude (api) waiting for you"}, std::nullopt,
         "Orvia still keeps the computer awake for: Claude (api) waiting for you."},
        {"wanted, refused", {"Claude (api) working"}, AwakeHold{{}, "logind gave no idle or sleep lock <idle>"},
         "Orvia wants the computer awake for: Claude (api) working. Not held awake: logind gave no idle or sleep lock "
         "&lt;idle&gt;."},
        {"wanted, nothing granted yet", {"Claude (api) waiting for you", "Codex (web) working"}, AwakeHold{},
         "Orvia wants the computer awake for: Claude (api) waiting for you; Codex (web) working. Not held awake."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DaemonStatus status;
        // preventIdleSleep follows whether any reason is given, so the first case wants nothing at
        // all.
        status.plan = PowerPlan{.preventIdleSleep = !c.reasons.empty(), .reasons = c.reasons};
        status.awakeHold = c.hold;
        // The pending ticket carries the id the approval reason names, and its cwd's last part
        // gives "project".
        status.pendingApprovals = {ApprovalTicket{.id = "a1b2c3d4e5",
                                                  .run = RunKey{AgentKind::claude(), "s"},
                                                  .toolName = "Bash",
                                                  .summary = "ls",
                                                  .cwd = "/home/me/project"}};
        const RemoteReply reply = RemoteReplies::released(status);
        EXPECT_EQ(reply.html, SIGN_MOON " <b>Stay-awake hold released</b>\n" + c.said);
        EXPECT_EQ(reply.toast, "Released");
    }
}

TEST_F(RemoteRepliesCommands, NotHeldFollowsTheStatusRule) {
    struct Case {
        const char* name;
        bool wanted;
        std::optional<AwakeHold> hold;
        std::optional<RemoteReplies::NotHeld> expected;
    };
    // notHeld gives a value only when the plan wants the computer awake and an AwakeHold lists no
    // locks. The value carries the refusal text, or none. A hold with a lock, a missing hold, or a
    // plan that wants nothing all give nullopt.
    const Case cases[] = {
        {"wanted, refused", true, AwakeHold{{}, "no bus"}, RemoteReplies::NotHeld{"no bus"}},
        {"wanted, nothing yet", true, AwakeHold{}, RemoteReplies::NotHeld{}},
        {"wanted, held", true, AwakeHold{{"logind's idle lock"}}, std::nullopt},
        {"wanted, a service that does not tell", true, std::nullopt, std::nullopt},
        {"not wanted", false, AwakeHold{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DaemonStatus status;
        status.plan.preventIdleSleep = c.wanted;
        status.awakeHold = c.hold;
        EXPECT_EQ(RemoteReplies::notHeld(status), c.expected);
    }
}

} // namespace
