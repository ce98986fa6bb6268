#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <optional>
#include <vector>

#include "LogCapture.hpp"
#include "OrviaDaemon/HangWatchdog.hpp"
#include "OrviaDaemon/Heartbeat.hpp"
#include "OrviaDaemon/Log.hpp"
#include "TestSupport/ManualQueue.hpp"

namespace orvia {
namespace {

using namespace std::chrono_literals;
using testing::ManualQueue;

TEST(LogTests, StampsEachEntryOnOneLineInWholeUTCSeconds) {
    Date at = dateFromSeconds(1772373909.75); // 2026-03-01T14:05:09.75Z
    EXPECT_EQ(Log::line(at, "orviad 0.5.0 starting"), "2026-03-01T14:05:09Z orviad 0.5.0 starting\n");
    // A session id that holds a line feed cannot forge a stamped entry of its own.
    EXPECT_EQ(Log::line(at, "journal started claude:a\n2026-03-01T14:05:10Z thawed b\r\x1b[2K"),
              "2026-03-01T14:05:09Z journal started claude:a\\n2026-03-01T14:05:10Z thawed b\\r\\u001b[2K\n");
}

TEST(LogTests, EachCallReachesTheSinkAsOneWholeLine) {
    std::vector<std::string> writes;
    Log::setSink([&](std::string_view line) { writes.emplace_back(line); });
    Log::info("thawed claude:abc");
    Log::plain("orviad is already running");
    Log::plain("orviad failed to start: no\nsocket");
    Log::setSink(nullptr);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_TRUE(writes[0].ends_with("Z thawed claude:abc\n"));
    EXPECT_EQ(writes[0].size(), 21 + std::string("thawed claude:abc\n").size());
    EXPECT_EQ(writes[1], "orviad is already running\n");
    EXPECT_EQ(writes[2], "orviad failed to start: no\\nsocket\n");
}

/// A watchdog on a manual queue whose hang is recorded instead of ending the process.
struct WatchdogFixture {
    ManualQueue queue;
    Heartbeat heartbeat{[this] { return queue.now(); }};
    std::vector<int64_t> hangs;
    HangWatchdog watchdog{heartbeat, queue, [this](int64_t seconds) { hangs.push_back(seconds); }};
};

TEST(HangWatchdogTests, HangIsSilenceStrictlyAboveOneMinuteInWholeSeconds) {
    struct Case {
        double age;
        std::optional<int64_t> seconds;
    };
    for (auto [age, seconds] : {Case{0, {}}, Case{59.9, {}}, Case{60.0, {}}, Case{60.0001, 60}, Case{61, 61},
                                Case{61.9, 61}, Case{3600.5, 3600}})
        EXPECT_EQ(HangWatchdog::hangSeconds(age), seconds) << age;
}

TEST(HangWatchdogTests, ASilentQueueEndsBetweenSixtyAndSeventySeconds) {
    WatchdogFixture fixture;
    fixture.watchdog.start();
    // Silent from the start: the check at 60 s sees exactly 60 s, which is no
    // hang; the next one, 10 s later, sees 70 s.
    fixture.queue.advance(69s);
    EXPECT_TRUE(fixture.hangs.empty());
    fixture.queue.advance(1s);
    EXPECT_EQ(fixture.hangs, std::vector<int64_t>{70});
}

TEST(HangWatchdogTests, ALiveQueueCostsAboutOneWakeUpAMinute) {
    // Beats every 5 s, as the tick gives them, for ten minutes: the checks
    // come when the latest beat they saw would be a minute old, not every
    // few seconds.
    WatchdogFixture fixture;
    fixture.watchdog.start();
    for (int beat = 0; beat < 120; ++beat) {
        fixture.queue.advance(5s);
        fixture.heartbeat.beat();
    }
    EXPECT_TRUE(fixture.hangs.empty());
    EXPECT_GE(fixture.queue.timerRuns(), 10u);
    EXPECT_LE(fixture.queue.timerRuns(), 11u);
}

TEST(HangWatchdogTests, TheNextCheckIsDueAMinuteAfterTheLatestBeat) {
    WatchdogFixture fixture;
    fixture.watchdog.start();
    fixture.queue.advance(30s);
    fixture.heartbeat.beat();
    // The check at 60 s finds a beat 30 s old and sleeps until 90 s.
    fixture.queue.advance(30s);
    EXPECT_EQ(fixture.queue.timerRuns(), 1u);
    fixture.queue.advance(29s);
    EXPECT_EQ(fixture.queue.timerRuns(), 1u);
    fixture.queue.advance(1s);
    EXPECT_EQ(fixture.queue.timerRuns(), 2u);
    EXPECT_TRUE(fixture.hangs.empty());
    // Silent since 30 s: a hang within 60 to 70 s of that beat.
    fixture.queue.advance(10s);
    ASSERT_EQ(fixture.hangs.size(), 1u);
    EXPECT_GE(fixture.hangs[0], 60);
    EXPECT_LE(fixture.hangs[0], 70);
}

TEST(HangWatchdogTests, BeatsMeasureTheMonotonicClockOnly) {
    // The heartbeat knows no wall clock, so a machine that slept for an hour
    // (the monotonic clock stands still meanwhile) or a clock set forward
    // cannot age it: only time the queue really lived counts.
    WatchdogFixture fixture;
    fixture.watchdog.start();
    fixture.queue.advance(55s);
    fixture.heartbeat.beat();
    fixture.queue.advance(65s);
    EXPECT_TRUE(fixture.hangs.empty());
    fixture.queue.advance(5s);
    EXPECT_EQ(fixture.hangs, std::vector<int64_t>{70});
}

TEST(HangWatchdogTests, AWatchdogWokenLateStillMeasuresTheWholeSilence) {
    // A watchdog queue that could not run on time (a busy machine) finds the
    // silence as it is when it runs.
    WatchdogFixture fixture;
    fixture.watchdog.start();
    fixture.queue.jump(61s);
    fixture.queue.advance(0s);
    EXPECT_EQ(fixture.hangs, std::vector<int64_t>{61});
}

TEST(HangWatchdogTests, TheExitLineNamesTheSilence) {
    // The real action ends the process, so it runs in a child whose standard
    // output is sent where the death test reads.
    EXPECT_EXIT(
        {
            Log::setSink(nullptr);
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            HangWatchdog::exitForHang(61);
        },
        ::testing::ExitedWithCode(70), "Z HANG: engine queue silent for 61s; exiting so systemd restarts orviad\n");
}

TEST(HeartbeatTests, StartsAtCreationAndMovesOnlyWhenBeaten) {
    ManualQueue queue;
    queue.jump(100s);
    Heartbeat heartbeat([&] { return queue.now(); });
    auto created = queue.now();
    queue.jump(30s);
    EXPECT_EQ(heartbeat.value(), created);
    EXPECT_DOUBLE_EQ(heartbeat.age(queue.now()), 30);
    heartbeat.beat();
    EXPECT_EQ(heartbeat.value(), queue.now());
}

} // namespace
} // namespace orvia
