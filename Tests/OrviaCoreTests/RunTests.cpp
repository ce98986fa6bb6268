/*
 * Checks that a Run starts with fixed defaults, counts as frozen only in one status and pid
 * combination, and survives JSON encoding exactly. busyRun fills every optional field and moves
 * every counter, so one fixture exercises the full encoded form. Decoding tests start from that
 * full document and change one key at a time, either to null or to a bad value. PauseRecord and
 * PauseReason get their own checks of open and closed pauses and of the raw-value tables.
 */
#include <gtest/gtest.h>

#include "OrviaCore/Run.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

// Every optional field present, every counter moved.
orvia::Run busyRun() {
    // The run's id is "claude:s1", as StartValues shows, and the key plus start date are the only
    // constructor inputs.
    orvia::Run run(kKey, date("2026-03-01T10:00:00Z"));
    run.cwd = "/Users/a/project";
    run.pid = 4242;
    run.transcriptPath = "/Users/a/.claude/t.jsonl";
    run.status = RunStatus::paused;
    run.pauseReason = PauseReason::user;
    run.lastEventAt = date("2026-03-01T10:05:00Z");
    run.statusSince = date("2026-03-01T10:06:00Z");
    run.waitingSince = date("2026-03-01T10:04:00Z");
    run.graceExpired = true;
    run.stuckFlagged = true;
    run.toolInFlight = true;
    run.workingSeconds = 312.25;
    run.turnStartWorkingSeconds = 12.5;
    run.accountedUntil = date("2026-03-01T10:06:30Z");
    run.toolCount = 17;
    run.fileWrites = 3;
    run.turnsCompleted = 2;
    // The second pause has no resumedAt, matching the current paused status and user reason. Its
    // encoding therefore omits resumedAt.
    run.pauses = {{PauseReason::thermal, date("2026-03-01T10:01:00Z"), date("2026-03-01T10:02:00Z")},
                  {PauseReason::user, date("2026-03-01T10:06:00Z"), std::nullopt}};
    run.lastMessage = "Done";
    // Moves the stuck state away from its starting values so its encoding is checked with content.
    run.stuck.record(ToolCall{"Bash", "Bash:ls", false}, date("2026-03-01T10:03:00Z"));
    return run;
}

} // namespace

TEST(Run, StartValues) {
    // The 250 ms offset checks that each start timestamp receives the same instant, fraction
    // included.
    const Date t = date("2026-03-01T10:00:00Z") + std::chrono::milliseconds(250);
    orvia::Run run(kKey, t);
    EXPECT_EQ(run.key, kKey);
    EXPECT_EQ(run.status, RunStatus::idle);
    for (Date field : {run.startedAt, run.lastEventAt, run.statusSince, run.accountedUntil, run.stuck.lastProgressAt})
        EXPECT_EQ(field, t);
    EXPECT_TRUE(run.stuck.recentSignatures.empty());
    EXPECT_TRUE(run.pauses.empty());
    EXPECT_EQ(run.toolCount, 0);
    EXPECT_EQ(run.fileWrites, 0);
    EXPECT_EQ(run.turnsCompleted, 0);
    EXPECT_EQ(run.workingSeconds, 0);
    EXPECT_FALSE(run.graceExpired || run.stuckFlagged || run.toolInFlight);
    EXPECT_FALSE(run.cwd || run.pid || run.transcriptPath || run.pauseReason || run.waitingSince ||
                 run.turnStartWorkingSeconds || run.lastMessage);
    EXPECT_EQ(run.id(), "claude:s1");
    EXPECT_FALSE(run.isFrozen());
}

TEST(Run, IsFrozen) {
    struct Case {
        RunStatus status;
        std::optional<int32_t> pid;
        bool frozen;
    };
    // A run is frozen only when it is paused and has a pid.
    const Case cases[] = {
        {RunStatus::paused, 42, true},
        {RunStatus::paused, std::nullopt, false},
        {RunStatus::working, 42, false},
        {RunStatus::idle, 42, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.status));
        // Date{} is used because the start time does not affect isFrozen.
        orvia::Run run(kKey, Date{});
        run.status = c.status;
        run.pid = c.pid;
        EXPECT_EQ(run.isFrozen(), c.frozen);
    }
}

TEST(Run, JSONForm) {
    orvia::Run fresh(kKey, date("2026-03-01T10:00:00Z"));
    // A fresh run encodes only its 15 always-present keys, so unset optionals are left out rather
    // than written as null.
    EXPECT_EQ(keysOf(toJSON(fresh)),
              (std::set<std::string>{"key", "status", "startedAt", "lastEventAt", "statusSince", "graceExpired",
                                     "stuckFlagged", "toolInFlight", "workingSeconds", "accountedUntil", "toolCount",
                                     "fileWrites", "turnsCompleted", "pauses", "stuck"}));
    EXPECT_EQ(roundTrip(fresh), fresh);

    const orvia::Run busy = busyRun();
    // The 15 always-present keys plus 7 optional ones (cwd, pid, transcriptPath, pauseReason,
    // waitingSince, turnStartWorkingSeconds, lastMessage) make 22.
    EXPECT_EQ(toJSON(busy).size(), 22u);
    EXPECT_EQ(roundTrip(busy), busy);
    EXPECT_EQ(toJSON(busy)["pauseReason"], "user");
    // The open pause encodes as reason and at only, without resumedAt.
    EXPECT_EQ(toJSON(busy)["pauses"][1], Json::parse(R"({"reason":"user","at":"2026-03-01T10:06:00Z"})"));
}

TEST(Run, Decoding) {
    const Json complete = toJSON(busyRun());
    // Each of these 15 keys must be present, while the seven optional ones may be missing.
    expectEveryKeyRequired<orvia::Run>(complete, {"key", "status", "startedAt", "lastEventAt", "statusSince",
                                                  "graceExpired", "stuckFlagged", "toolInFlight", "workingSeconds",
                                                  "accountedUntil", "toolCount", "fileWrites", "turnsCompleted",
                                                  "pauses", "stuck"});

    // An explicit null for an optional key must decode the same as an absent value.
    Json nulls = complete;
    for (const char* key : {"cwd", "pid", "transcriptPath", "pauseReason", "waitingSince", "turnStartWorkingSeconds",
                            "lastMessage"})
        nulls[key] = nullptr;
    orvia::Run expected = busyRun();
    expected.cwd.reset();
    expected.pid.reset();
    expected.transcriptPath.reset();
    expected.pauseReason.reset();
    expected.waitingSince.reset();
    expected.turnStartWorkingSeconds.reset();
    expected.lastMessage.reset();
    EXPECT_EQ(fromJSON<orvia::Run>(nulls), expected);

    struct Case {
        const char* key;
        Json value;
    };
    // These cover an unknown status or reason, a pid of 2^31 (one past the int32 maximum), a
    // fractional count, a timestamp with fractional seconds, a stuck object lacking its fields,
    // and a pause without "at".
    const Case failures[] = {
        {"status", "running"},       {"pauseReason", "heat"},  {"pid", 2147483648LL},
        {"toolCount", 1.5},          {"startedAt", "2026-03-01T10:00:00.5Z"},
        {"stuck", Json::object()},   {"pauses", Json::parse(R"([{"reason":"user"}])")},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value.dump());
        Json document = complete;
        document[c.key] = c.value;
        EXPECT_THROW(fromJSON<orvia::Run>(document), JSONError);
    }
}

TEST(PauseRecord, OpenAndClosed) {
    auto open = fromJSON<PauseRecord>(Json::parse(R"({"reason":"remote","at":"2026-03-01T10:00:00Z"})"));
    EXPECT_EQ(open.reason, PauseReason::remote);
    EXPECT_FALSE(open.resumedAt);
    // A null resumedAt decodes the same as a missing one.
    EXPECT_EQ(fromJSON<PauseRecord>(Json::parse(R"({"reason":"remote","at":"2026-03-01T10:00:00Z","resumedAt":null})")),
              open);
    PauseRecord closed{PauseReason::network, date("2026-03-01T10:00:00Z"), date("2026-03-01T10:01:00Z")};
    EXPECT_EQ(roundTrip(closed), closed);
    EXPECT_NE(closed, open);
    // reason and at are required, while resumedAt may be absent.
    expectEveryKeyRequired<PauseRecord>(toJSON(closed), {"reason", "at"});
}

TEST(PauseReason, AutoResumes) {
    struct Case {
        const char* text;
        bool autoResumes;
    };
    const Case cases[] = {
        {"thermal", true}, {"network", true}, {"stuck", false}, {"user", false}, {"remote", false},
    };
    // The table must cover every PauseReason case, so adding a case without a row fails here.
    ASSERT_EQ(std::size(cases), EnumCases<PauseReason>::cases.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto reason = fromJSON<PauseReason>(Json(c.text));
        EXPECT_EQ(autoResumes(reason), c.autoResumes);
        EXPECT_EQ(toJSON(reason), Json(c.text));
    }
    // Raw values match case-sensitively.
    EXPECT_FALSE(enumFromRawValue<PauseReason>("Thermal"));
    // Each listed RunStatus text decodes and returns the same raw value.
    for (const char* text : {"working", "waiting", "idle", "paused"})
        EXPECT_EQ(rawValue(*enumFromRawValue<RunStatus>(text)), text);
}
