#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "OrviaKit/DaemonClient.hpp"
#include "OrviaCore/JoinedText.hpp"
#include "OrviaCore/PolicyEngine.hpp"
#include "OrviaKit/DaemonStatus.hpp"
#include "OrviaKit/PhoneApprovalHold.hpp"
#include "OrviaKit/RemoteReplies.hpp"
#include "OrviaKitTests/FakePeer.hpp"
#include "OrviaKitTests/RepliesTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

DaemonStatus::RunView view(orvia::Run run, std::optional<std::string> resume = std::nullopt) {
    return DaemonStatus::RunView{std::move(run), std::move(resume)};
}

DaemonStatus emptyStatus(std::string headline = "idle \u00B7 cool") {
    return DaemonStatus{.version = "0.5.0",
                        .headline = std::move(headline),
                        .enabled = true,
                        .runs = {},
                        .system = SystemSnapshot::unknown(),
                        .plan = PowerPlan::released(),
                        .helperInstalled = false,
                        .remoteChannels = {},
                        .pendingApprovals = {}};
}

// Every field set, every optional present somewhere.
DaemonStatus busyStatus() {
    DaemonStatus status = emptyStatus("1 agent running \u00B7 awake \u00B7 cool");
    orvia::Run working = makeRun("claude", "s1", RunStatus::working, 3900);
    working.cwd = "/Users/me/api";
    working.pid = 4242;
    orvia::Run paused = makeRun("codex", "s2", RunStatus::paused, 40);
    paused.pauseReason = PauseReason::thermal;
    paused.pauses = {{PauseReason::thermal, minutesFromNow(-5), std::nullopt}};
    status.runs = {view(working, "cd '/Users/me/api' && claude --resume s1"), view(paused)};
    status.runsLeftOut = 3;
    status.pendingApprovalsLeftOut = 2;
    status.runsNotOpened = 7;
    status.runsNotOpenedByAgent = {{"codex", 6}, {"claude", 1}};
    status.system = SystemSnapshot{
        .powerSource = PowerSource::battery, .batteryPercent = 57, .thermal = ThermalLevel::fair, .lidClosed = true};
    status.plan = PowerPlan{.preventIdleSleep = true, .disableLidSleep = true, .reasons = {"Claude working"}};
    status.stayAwakeUntil = minutesFromNow(90);
    status.helperInstalled = true;
    status.remoteChannels = {"telegram", "ntfy"};
    status.supervised = false;
    status.awakeHold = AwakeHold{{"logind's idle lock"}, "the GNOME session refused to hold off suspend"};
    status.fileWatchNote = "only part of the working folders is watched: they need more than the 500 inotify watches "
                           "kept for them";
    status.pendingApprovals = {
        ApprovalTicket{"0a1b2c3d4e", working.key, "Bash", "rm -rf build", "/Users/me/api", std::nullopt},
        ApprovalTicket{"ffeeddccbb", working.key, "AskUserQuestion", "Which?", std::nullopt,
                       std::vector<AgentQuestion>{{"Which?", "Pick", {option("A", "first"), option("B")}, true}}},
    };
    return status;
}

TEST(DaemonStatusJSON, RoundTripKeepsEveryField) {
    for (const DaemonStatus& status : {emptyStatus(), busyStatus()}) {
        SCOPED_TRACE(status.headline);
        EXPECT_EQ(roundTrip(status), status);
    }
}

TEST(DaemonStatusJSON, AbsentOptionalsAreLeftOutAndReadFromNullOrMissing) {
    const Json encoded = toJSON(emptyStatus());
    EXPECT_EQ(keysOf(encoded), (std::set<std::string>{"version", "headline", "enabled", "runs", "system", "plan",
                                                      "helperInstalled", "remoteChannels", "pendingApprovals"}));
    EXPECT_FALSE(fromJSON<DaemonStatus>(withNull(encoded, "stayAwakeUntil")).stayAwakeUntil);
    EXPECT_EQ(keysOf(toJSON(busyStatus())).count("stayAwakeUntil"), 1u);
    // A service that does not tell whether systemd runs it.
    EXPECT_FALSE(fromJSON<DaemonStatus>(withNull(encoded, "supervised")).supervised);
    EXPECT_EQ(toJSON(busyStatus())["supervised"], false);
    // A service that does not tell what holds the computer awake.
    EXPECT_FALSE(fromJSON<DaemonStatus>(withNull(encoded, "awakeHold")).awakeHold);
    EXPECT_EQ(toJSON(busyStatus())["awakeHold"],
              Json::parse(R"({"holders":["logind's idle lock"],"problem":"the GNOME session refused to hold off suspend"})"));
    EXPECT_EQ(keysOf(toJSON(AwakeHold{{"logind's idle lock"}})), std::set<std::string>{"holders"});
    expectEveryKeyRequired<AwakeHold>(toJSON(AwakeHold{{"x"}, "y"}), {"holders"});

    const Json bare = toJSON(view(makeRun("claude", "s1", RunStatus::idle)));
    EXPECT_EQ(keysOf(bare), std::set<std::string>{"run"});
    EXPECT_FALSE(fromJSON<DaemonStatus::RunView>(withNull(bare, "resumeCommand")).resumeCommand);
    EXPECT_EQ(toJSON(busyStatus().runs[0])["resumeCommand"], "cd '/Users/me/api' && claude --resume s1");
    EXPECT_EQ(toJSON(busyStatus())["stayAwakeUntil"], "2026-03-02T09:30:00Z");
    // A service that leaves no run out, or does not tell.
    EXPECT_EQ(fromJSON<DaemonStatus>(withNull(encoded, "runsLeftOut")).runsLeftOut, 0u);
    EXPECT_EQ(toJSON(busyStatus())["runsLeftOut"], 3);
    EXPECT_EQ(fromJSON<DaemonStatus>(withNull(encoded, "pendingApprovalsLeftOut")).pendingApprovalsLeftOut, 0u);
    EXPECT_EQ(toJSON(busyStatus())["pendingApprovalsLeftOut"], 2);
    // A service that turns no run away, or does not tell.
    EXPECT_EQ(fromJSON<DaemonStatus>(withNull(encoded, "runsNotOpened")).runsNotOpened, 0u);
    EXPECT_EQ(toJSON(busyStatus())["runsNotOpened"], 7);
    EXPECT_TRUE(fromJSON<DaemonStatus>(withNull(encoded, "runsNotOpenedByAgent")).runsNotOpenedByAgent.empty());
    EXPECT_EQ(toJSON(busyStatus())["runsNotOpenedByAgent"], Json::parse(R"({"codex":6,"claude":1})"));
    // A service whose folders are watched whole, or that does not tell.
    EXPECT_FALSE(fromJSON<DaemonStatus>(withNull(encoded, "fileWatchNote")).fileWatchNote);
}

TEST(DaemonStatusJSON, RequiredKeysAndTypes) {
    const Json complete = toJSON(busyStatus());
    expectEveryKeyRequired<DaemonStatus>(complete, {"version", "headline", "enabled", "runs", "system", "plan",
                                                    "helperInstalled", "remoteChannels", "pendingApprovals"});
    expectEveryKeyRequired<DaemonStatus::RunView>(complete["runs"][0], {"run"});

    const std::pair<const char*, Json> wrongTypes[] = {
        {"enabled", "yes"},
        {"version", 5},
        {"runs", Json::object()},
        {"remoteChannels", Json::array({1})},
        {"stayAwakeUntil", "tomorrow"},
    };
    for (const auto& [key, value] : wrongTypes) {
        SCOPED_TRACE(key);
        Json broken = complete;
        broken[key] = value;
        EXPECT_THROW(fromJSON<DaemonStatus>(broken), JSONError);
    }
    Json brokenRun = complete;
    brokenRun["runs"][1]["run"].erase("status");
    EXPECT_THROW(fromJSON<DaemonStatus>(brokenRun), JSONError);
}

TEST(DaemonStatusJSON, UnknownKeysAreDropped) {
    Json extended = toJSON(busyStatus());
    extended["futureField"] = Json::array({1, 2});
    extended["runs"][0]["extra"] = true;
    const DaemonStatus decoded = fromJSON<DaemonStatus>(extended);
    EXPECT_EQ(decoded, busyStatus());
    EXPECT_EQ(toJSON(decoded), toJSON(busyStatus()));
}

TEST(DaemonStatus, EqualityAndRunViewId) {
    EXPECT_EQ(busyStatus(), busyStatus());
    DaemonStatus other = busyStatus();
    other.pendingApprovals[0].summary = "rm -rf dist";
    EXPECT_NE(other, busyStatus());

    DaemonStatus::RunView a = busyStatus().runs[0];
    DaemonStatus::RunView b = a;
    b.resumeCommand.reset();
    b.run.workingSeconds = 1;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), "claude:s1");
    EXPECT_EQ(b.id(), a.id());
}

std::size_t encodedSize(const DaemonStatus& status) { return OrviaJSON::encode(toJSON(status), false).size(); }

/// `count` runs, each in a folder whose name is `nameLength` characters,
/// each holding the computer awake.
DaemonStatus runsInLongFolders(int count, std::size_t nameLength) {
    DaemonStatus status = emptyStatus("H");
    status.plan = PowerPlan{.preventIdleSleep = true};
    for (int i = 0; i < count; ++i) {
        const std::string name = std::to_string(i) + std::string(nameLength, 'f');
        orvia::Run run = makeRun("claude", "s" + std::to_string(i), RunStatus::working, 60);
        run.cwd = "/home/me/" + name;
        status.runs.push_back(view(run, "cd '" + *run.cwd + "' && claude --resume " + run.key.session));
        status.plan.reasons.push_back("Claude (" + name + ") working");
    }
    return status;
}

TEST(DaemonStatusFit, AThousandRunsInLongFoldersAreCutToFitAndTheClientReadsAndShowsHowManyAreLeftOut) {
    const DaemonStatus whole = runsInLongFolders(1000, 3000);
    ASSERT_GT(encodedSize(whole), UnixSocketIO::maxLineBytes);
    DaemonStatus fitted = whole;
    fitted.fitWithin(DaemonStatus::maxEncodedBytes);
    EXPECT_LE(encodedSize(fitted), DaemonStatus::maxEncodedBytes);

    FakePeer peer(OrviaJSON::encode(DaemonResponse(DaemonResponse::Status{fitted}), false));
    const DaemonStatus read = DaemonClient(peer.path()).status();
    EXPECT_EQ(read, fitted);

    // The first runs and reasons are kept whole and in order; the rest are counted.
    const std::size_t kept = read.runs.size();
    ASSERT_GT(kept, 0u);
    EXPECT_EQ(kept + read.runsLeftOut, 1000u);
    EXPECT_TRUE(std::equal(read.runs.begin(), read.runs.end(), whole.runs.begin()));
    ASSERT_EQ(read.plan.reasons.size(), kept + 1);
    EXPECT_TRUE(std::equal(read.plan.reasons.begin(), read.plan.reasons.end() - 1, whole.plan.reasons.begin()));
    EXPECT_EQ(read.plan.reasons.back(), "\u2026 and " + std::to_string(1000 - kept) + " more");
    // As few left out as needed: one run and reason more would not fit.
    DaemonStatus oneMore = read;
    oneMore.runs.push_back(whole.runs[kept]);
    oneMore.runsLeftOut -= 1;
    oneMore.plan.reasons.insert(oneMore.plan.reasons.end() - 1, whole.plan.reasons[kept]);
    EXPECT_GT(encodedSize(oneMore), DaemonStatus::maxEncodedBytes);

    const std::string more = "\u2026 and " + std::to_string(read.runsLeftOut) + " more runs";
    EXPECT_NE(RemoteReplies::status(read, std::nullopt, kNow).html.find("\n" + more + "\n"), std::string::npos);
    // The text shows a screenful of runs and counts those left out with the rest.
    const std::size_t shown = std::min(kept, DaemonStatus::maxRunLines);
    EXPECT_NE(read.renderText().find("\n" + DaemonStatus::leftOutText(1000 - shown) + "\n"), std::string::npos);
}

/// A question of `bytes` bytes, pending under `id`.
ApprovalTicket longQuestion(std::string id, std::size_t bytes) {
    const std::string text(bytes, 'q');
    return ApprovalTicket{std::move(id), RunKey{AgentKind::claude(), "s1"}, "AskUserQuestion", "Which?", "/w/app",
                          std::vector<AgentQuestion>{{text, std::nullopt, {option("A")}, false}}};
}

// Pending requests carry whole commands and questions: the runs and reasons
// keep their room, the last requests by id give way, and every client says
// how many it does not see.
TEST(DaemonStatusFit, LongPendingRequestsGiveWayAfterTheRunsAndAreCounted) {
    struct Case {
        const char* name;
        std::vector<std::size_t> questionBytes;
        std::size_t kept;
    };
    const std::vector<Case> cases{
        {"two questions of 2.5 MB", {2'500'000, 2'500'000}, 1},
        {"one question past the line", {5'000'000}, 0},
        {"the first past the line, a short one after it", {5'000'000, 100}, 0},
        {"three short ones", {100, 100, 100}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DaemonStatus whole = runsInLongFolders(3, 40);
        for (std::size_t i = 0; i < c.questionBytes.size(); ++i)
            whole.pendingApprovals.push_back(longQuestion("000000000" + std::to_string(i), c.questionBytes[i]));
        DaemonStatus fitted = whole;
        fitted.fitWithin(DaemonStatus::maxEncodedBytes);
        EXPECT_LE(encodedSize(fitted), DaemonStatus::maxEncodedBytes);
        EXPECT_EQ(fitted.runs, whole.runs);
        EXPECT_EQ(fitted.plan.reasons, whole.plan.reasons);
        ASSERT_EQ(fitted.pendingApprovals.size(), c.kept);
        EXPECT_TRUE(std::equal(fitted.pendingApprovals.begin(), fitted.pendingApprovals.end(),
                               whole.pendingApprovals.begin()));
        const std::size_t leftOut = c.questionBytes.size() - c.kept;
        EXPECT_EQ(fitted.pendingApprovalsLeftOut, leftOut);

        FakePeer peer(OrviaJSON::encode(DaemonResponse(DaemonResponse::Status{fitted}), false));
        const DaemonStatus read = DaemonClient(peer.path()).status();
        EXPECT_EQ(read, fitted);
        const std::string more = DaemonStatus::requestsLeftOutText(leftOut);
        const auto lines = read.textLines();
        EXPECT_EQ(std::ranges::count(lines, more), leftOut > 0 ? 1 : 0);
        EXPECT_EQ(RemoteReplies::status(read, std::nullopt, kNow).html.find("\n" + more + "\n") != std::string::npos,
                  leftOut > 0);
    }
    EXPECT_EQ(DaemonStatus::requestsLeftOutText(1), "\u2026 and 1 more pending request");
    EXPECT_EQ(DaemonStatus::requestsLeftOutText(2), "\u2026 and 2 more pending requests");
}

TEST(DaemonStatusFit, AThousandRunsInFoldersOfUsualNamesAreKeptWhole) {
    const DaemonStatus whole = runsInLongFolders(1000, 40);
    DaemonStatus fitted = whole;
    fitted.fitWithin(DaemonStatus::maxEncodedBytes);
    EXPECT_EQ(fitted, whole);
}

using DaemonStatusText = RepliesTest;

TEST_F(DaemonStatusText, RendersHeadlineRunsReasonsAndStayAwake) {
    struct Case {
        const char* name;
        DaemonStatus status;
        std::string text;
    };
    auto withRun = [](orvia::Run run) {
        DaemonStatus status = emptyStatus("H");
        status.runs = {view(std::move(run))};
        return status;
    };
    auto folder = [](orvia::Run run, std::string cwd) {
        run.cwd = std::move(cwd);
        return run;
    };
    auto withLeftOut = [](DaemonStatus status, std::size_t count) {
        status.runsLeftOut = count;
        return status;
    };
    auto withNotOpened = [](DaemonStatus status, std::size_t count, std::map<std::string, std::size_t> byAgent = {}) {
        status.runsNotOpened = count;
        status.runsNotOpenedByAgent = std::move(byAgent);
        return status;
    };
    auto pausedBy = [](orvia::Run run, PauseReason reason) {
        run.pauseReason = reason;
        return run;
    };
    DaemonStatus example = emptyStatus("1 agent running");
    example.runs = {view(folder(makeRun("claude", "a", RunStatus::working, 65 * 60), "/Users/me/api")),
                    view(pausedBy(makeRun("codex", "b", RunStatus::paused, 40), PauseReason::thermal))};
    example.plan.reasons = {"Claude working"};
    DaemonStatus twoReasons = emptyStatus("H");
    twoReasons.plan.reasons = {"Claude working", "stay-awake hold"};
    DaemonStatus stayAwake = emptyStatus("H");
    stayAwake.stayAwakeUntil = date("2026-03-02T13:30:00Z");
    DaemonStatus alone = emptyStatus("H");
    alone.runs = {view(makeRun("claude", "a", RunStatus::idle))};
    alone.supervised = false;
    DaemonStatus underSystemd = emptyStatus("H");
    underSystemd.supervised = true;
    DaemonStatus unheld = emptyStatus("H");
    unheld.plan = PowerPlan{.preventIdleSleep = true, .reasons = {"Claude working"}};
    unheld.awakeHold = AwakeHold{{}, "logind gave no idle or sleep lock"};
    DaemonStatus heldAnyway = unheld;
    heldAnyway.awakeHold = AwakeHold{{"the GNOME session"}};
    DaemonStatus stillAsking = unheld;
    stillAsking.awakeHold = AwakeHold{{}};
    DaemonStatus unheldAnyone = unheld;
    unheldAnyone.awakeHold.reset();
    DaemonStatus releasedWithAProblem = unheld;
    releasedWithAProblem.plan = PowerPlan::released();
    DaemonStatus partlyWatched = withRun(makeRun("claude", "a", RunStatus::working));
    partlyWatched.fileWatchNote = "only part of the working folders is watched";
    DaemonStatus tenRuns = emptyStatus("H");
    for (int i = 0; i < 10; ++i) tenRuns.runs.push_back(view(makeRun("grok", std::to_string(i), RunStatus::idle)));

    const Case cases[] = {
        {"headline alone", emptyStatus("idle \u00B7 cool"), "idle \u00B7 cool"},
        {"example", example,
         "1 agent running\n1. Claude" DOT "api" DOT "working" DOT "1h 5m\n2. Codex" DOT "paused (thermal)" DOT
         "<1m\nHolding awake: Claude working"},
        {"trailing slash", withRun(folder(makeRun("claude", "a", RunStatus::idle), "/Users/me/project/")),
         "H\n1. Claude" DOT "project" DOT "idle" DOT "<1m"},
        {"root folder", withRun(folder(makeRun("claude", "a", RunStatus::idle), "/")),
         "H\n1. Claude" DOT "/" DOT "idle" DOT "<1m"},
        {"paused by user", withRun(pausedBy(makeRun("claude", "a", RunStatus::paused, 60), PauseReason::user)),
         "H\n1. Claude" DOT "paused (user)" DOT "1m"},
        {"just under a minute", withRun(makeRun("claude", "a", RunStatus::waiting, 59.9)),
         "H\n1. Claude" DOT "waiting" DOT "<1m"},
        {"an hour", withRun(makeRun("claude", "a", RunStatus::working, 3600)),
         "H\n1. Claude" DOT "working" DOT "1h 0m"},
        {"unknown agent", withRun(makeRun("newagent", "a", RunStatus::idle)), "H\n1. Newagent" DOT "idle" DOT "<1m"},
        {"reasons", twoReasons, "H\nHolding awake: Claude working; stay-awake hold"},
        {"stay-awake in local time", stayAwake, "H\nStay-awake until 14:30"},
        {"without supervision", alone,
         "H\nRuns outside systemd, so nothing restarts it if it stops (`loginctl enable-linger`, or logging in to a "
         "desktop, lets systemd run it)\n1. Claude" DOT "idle" DOT "<1m"},
        {"under systemd", underSystemd, "H"},
        {"nothing could be taken", unheld,
         "H\nOrvia can't keep this computer awake: logind gave no idle or sleep lock\nWants the computer awake for: "
         "Claude working"},
        {"nothing taken yet", stillAsking, "H\nWants the computer awake for: Claude working"},
        {"held", heldAnyway, "H\nHolding awake: Claude working"},
        {"a service that does not say what holds", unheldAnyone, "H\nHolding awake: Claude working"},
        {"a problem matters only while held awake", releasedWithAProblem, "H"},
        {"one run left out", withLeftOut(alone, 1),
         "H\nRuns outside systemd, so nothing restarts it if it stops (`loginctl enable-linger`, or logging in to a "
         "desktop, lets systemd run it)\n1. Claude" DOT "idle" DOT "<1m\n\u2026 and 1 more run"},
        {"folders watched in part", partlyWatched,
         "H\nFile activity: only part of the working folders is watched\n1. Claude" DOT "working" DOT "<1m"},
        {"runs left out", withLeftOut(example, 998),
         "1 agent running\n1. Claude" DOT "api" DOT "working" DOT "1h 5m\n2. Codex" DOT "paused (thermal)" DOT
         "<1m\n\u2026 and 998 more runs\nHolding awake: Claude working"},
        {"one run not opened", withNotOpened(withLeftOut(example, 998), 1),
         "1 agent running\n1 new run not opened: the 1000 open runs all work, wait for you or are paused; end the "
         "sessions you do not need, and it opens at its next event\n1. Claude" DOT "api" DOT "working" DOT
         "1h 5m\n2. Codex" DOT "paused (thermal)" DOT "<1m\n\u2026 and 998 more runs\nHolding awake: Claude working"},
        {"runs not opened", withNotOpened(emptyStatus("H"), 1001),
         "H\n1001 new runs not opened: the 1000 open runs all work, wait for you or are paused; end the sessions you "
         "do not need, and they open at their next event"},
        {"more runs not opened than counted", withNotOpened(emptyStatus("H"), PolicyEngine::maxRunsNotOpenedCounted),
         "H\n100000 or more new runs not opened: the 1000 open runs all work, wait for you or are paused; end the "
         "sessions you do not need, and they open at their next event"},
        {"the user's run not opened", withNotOpened(emptyStatus("H"), 1, {{"claude", 1}}),
         "H\n1 new Claude run not opened: the 1000 open runs all work, wait for you or are paused; end the sessions "
         "you do not need, and it opens at its next event"},
        {"runs of several agents not opened, the most first",
         withNotOpened(emptyStatus("H"), 102, {{"claude", 1}, {"codex", 101}}),
         "H\n102 new runs not opened (101 Codex, 1 Claude): the 1000 open runs all work, wait for you or are paused; "
         "end the sessions you do not need, and they open at their next event"},
        {"runs of agents not counted apart", withNotOpened(emptyStatus("H"), 30, {{"codex", 20}}),
         "H\n30 new runs not opened (20 Codex, 10 of other agents): the 1000 open runs all work, wait for you or are "
         "paused; end the sessions you do not need, and they open at their next event"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status.renderText(), c.text);
    }

    const std::string ten = tenRuns.renderText();
    EXPECT_NE(ten.find("\n10. Grok" DOT "idle" DOT "<1m"), std::string::npos) << ten;
    EXPECT_NE(ten.back(), '\n');
}

TEST(PhoneApprovalHold, TheIdCarriesTheTicketAndNothingElseReadsAsOne) {
    EXPECT_EQ(PhoneApprovalHold::id("d8cb931a54"), "phone approval d8cb931a54 pending");
    EXPECT_EQ(PhoneApprovalHold::ticketID(PhoneApprovalHold::id("d8cb931a54")), "d8cb931a54");
    for (const char* other : {"stay-awake requested", "Claude (api) waiting for you", "phone approval  pending",
                              "phone approval pending", "phone approval a b pending", "phone approval d8cb931a54",
                              "x phone approval d8cb931a54 pending", ""}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(PhoneApprovalHold::ticketID(other));
    }
}

TEST(DaemonStatusHoldingReasons, PhoneApprovalHoldsReadAsTheAgentWaitingForTheAnswer) {
    const RunKey claude{AgentKind::claude(), "s1"};
    const RunKey codex{AgentKind::codex(), "s2"};
    const ApprovalTicket inFolder{"d8cb931a54", claude, "Bash", "ls", "/home/me/proj", std::nullopt};
    const ApprovalTicket noFolder{"0a1b2c3d4e", codex, "AskUserQuestion", "Which?", std::nullopt,
                                  std::vector<AgentQuestion>{{"Which?", std::nullopt, {option("A")}, false}}};
    struct Case {
        const char* name;
        std::vector<std::string> reasons;
        std::vector<ApprovalTicket> pending;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"a permission request", {"phone approval d8cb931a54 pending"}, {noFolder, inFolder},
         {"Claude (proj) waiting for your answer on the phone"}},
        {"a question without a folder", {"phone approval 0a1b2c3d4e pending"}, {noFolder, inFolder},
         {"Codex waiting for your answer on the phone"}},
        {"the ticket already gone", {"phone approval d8cb931a54 pending"}, {noFolder},
         {"An agent waiting for your answer on the phone"}},
        {"other reasons unchanged, in order",
         {"Claude (proj) waiting for you", "stay-awake requested", "phone approval d8cb931a54 pending", "x"},
         {inFolder},
         {"Claude (proj) waiting for you", "stay-awake requested",
          "Claude (proj) waiting for your answer on the phone", "x"}},
        {"nothing", {}, {inFolder}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DaemonStatus status = emptyStatus();
        status.plan = PowerPlan{.preventIdleSleep = true, .reasons = c.reasons};
        status.pendingApprovals = c.pending;
        EXPECT_EQ(status.holdingReasons(), c.texts);
        // The plan keeps the hold's own name for the program.
        EXPECT_EQ(status.plan.reasons, c.reasons);
    }

    DaemonStatus held = emptyStatus("H");
    held.plan = PowerPlan{.preventIdleSleep = true,
                          .reasons = {"Claude (proj) waiting for you", "phone approval d8cb931a54 pending"}};
    held.pendingApprovals = {inFolder};
    EXPECT_EQ(held.renderText(),
              "H\nHolding awake: Claude (proj) waiting for you; Claude (proj) waiting for your answer on the phone");
}

// Many runs of one agent doing one thing read as one reason, where the
// first of them stood; a few keep their folders, and other reasons stay.
TEST(DaemonStatusHoldingReasons, MoreThanAFewRunsOfOneAgentDoingOneThingAreCountedInOne) {
    const std::string thermal = "paused (thermal), waiting to resume";
    auto many = [](std::size_t count, const std::string& name, const std::string& doing) {
        std::vector<std::string> reasons;
        for (std::size_t i = 0; i < count; ++i) reasons.push_back(name + " (f" + std::to_string(i) + ") " + doing);
        return reasons;
    };
    auto joinedLists = [](std::initializer_list<std::vector<std::string>> lists) {
        std::vector<std::string> all;
        for (const auto& list : lists) all.insert(all.end(), list.begin(), list.end());
        return all;
    };
    std::vector<ApprovalTicket> tickets;
    for (int i = 0; i < 4; ++i)
        tickets.push_back(ApprovalTicket{"000000000" + std::to_string(i), RunKey{AgentKind::claude(), std::to_string(i)},
                                         "Bash", "ls", "/w/f" + std::to_string(i), std::nullopt});
    std::vector<std::string> phoneHolds;
    for (const auto& ticket : tickets) phoneHolds.push_back(PhoneApprovalHold::id(ticket.id));
    struct Case {
        const char* name;
        std::vector<std::string> reasons;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"three keep their folders", many(3, "Codex", "working"), many(3, "Codex", "working")},
        {"the user's run among another agent's many",
         joinedLists({many(1, "Codex", "working"), {"Claude (app) working"}, many(997, "Codex", "working"),
                      {"Codex working", "stay-awake requested"}}),
         {"Codex: 999 runs working", "Claude (app) working", "stay-awake requested"}},
        {"each thing apart",
         joinedLists({many(4, "Codex", "working"), many(4, "Codex", "waiting for you"), many(1, "Codex", thermal),
                      many(4, "Codex", "paused (network), waiting to resume")}),
         {"Codex: 4 runs working", "Codex: 4 runs waiting for you", "Codex (f0) " + thermal,
          "Codex: 4 runs paused (network), waiting to resume"}},
        {"each agent apart", joinedLists({many(4, "Codex", "working"), many(4, "Grok", "working")}),
         {"Codex: 4 runs working", "Grok: 4 runs working"}},
        {"folders with parentheses", many(4, "Codex (a (b))", "working"), {"Codex: 4 runs working"}},
        {"phone approvals", phoneHolds, {"Claude: 4 runs waiting for your answer on the phone"}},
        {"texts that are no run's stay", {"working", "working", "working", "working", " working"},
         {"working", "working", "working", "working", " working"}},
        {"the note of reasons left out stays last", joinedLists({many(4, "Codex", "working"), {"\u2026 and 5 more"}}),
         {"Codex: 4 runs working", "\u2026 and 5 more"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DaemonStatus status = emptyStatus("H");
        status.plan = PowerPlan{.preventIdleSleep = true, .reasons = c.reasons};
        status.pendingApprovals = tickets;
        EXPECT_EQ(status.holdingReasons(), c.texts);
        EXPECT_EQ(status.plan.reasons, c.reasons);
        EXPECT_EQ(status.renderText(), "H\nHolding awake: " + joined(c.texts, "; "));
    }
}

// Past a screenful of runs the text shows the most recently heard first,
// each agent's latest among them so the user's one run is not lost among
// another agent's many, numbered as the list numbers them, and counts the rest.
TEST_F(DaemonStatusText, ManyRunsShowTheMostRecentlyHeardOfEachAgentWithinAScreen) {
    const Date start = date("2026-03-02T08:00:00Z");
    auto heard = [&](orvia::Run run, double seconds) {
        run.lastEventAt = addingSeconds(start, seconds);
        return run;
    };
    DaemonStatus flood = emptyStatus("1001 agents running");
    orvia::Run mine = makeRun("claude", "mine", RunStatus::idle);
    mine.cwd = "/w/app";
    flood.runs.push_back(view(heard(mine, 0)));
    for (int i = 0; i < 1000; ++i)
        flood.runs.push_back(view(heard(makeRun("codex", "c" + std::to_string(i), RunStatus::working), 10 + i)));
    std::string expected = "1001 agents running";
    for (int position = 1001; position > 1001 - int(DaemonStatus::maxRunLines) + 1; --position)
        expected += "\n" + std::to_string(position) + ". Codex" DOT "working" DOT "<1m";
    expected += "\n1. Claude" DOT "app" DOT "idle" DOT "<1m\n\u2026 and 989 more runs";
    EXPECT_EQ(flood.renderText(), expected);
    // Runs the service left out count with those not shown.
    flood.runsLeftOut = 5;
    EXPECT_EQ(flood.textLines().back(), "\u2026 and 994 more runs");

    // Heard at once: by run key.
    DaemonStatus same = emptyStatus("H");
    const std::string sessions = "mlkjihgfedcba";
    for (char session : sessions) same.runs.push_back(view(heard(makeRun("grok", {session}, RunStatus::idle), 0)));
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < DaemonStatus::maxRunLines; ++i)
        lines.push_back(std::to_string(sessions.size() - i) + ". Grok" DOT "idle" DOT "<1m");
    lines.insert(lines.begin(), "H");
    lines.push_back("\u2026 and 1 more run");
    EXPECT_EQ(same.textLines(), lines);

    // A screenful keeps the list's order.
    same.runs.pop_back();
    ASSERT_EQ(same.runs.size(), DaemonStatus::maxRunLines);
    same.runs.front().run.lastEventAt = addingSeconds(start, -10);
    const auto shown = same.textLines();
    ASSERT_EQ(shown.size(), DaemonStatus::maxRunLines + 1);
    for (std::size_t i = 0; i < DaemonStatus::maxRunLines; ++i)
        EXPECT_TRUE(shown[i + 1].starts_with(std::to_string(i + 1) + ". Grok")) << shown[i + 1];
}

TEST_F(DaemonStatusText, StayAwakeFollowsTheLocale) {
    DaemonStatus status = emptyStatus("H");
    status.stayAwakeUntil = date("2026-03-02T13:30:00Z");
    pin("America/New_York", "en_US");
    EXPECT_EQ(status.renderText(), "H\nStay-awake until 8:30\u202FAM");
}

} // namespace
