/*
 * Checks that SystemMonitor::sample combines several sources into one SystemSnapshot: a fake
 * machine tree, a login session, a network sensor, a pending-update query and an optional desktop
 * idle query. The monitor's configuration is a brace list in that order. The tests also cover the
 * fallbacks when readings are absent and how often the update query is repeated. Times come from
 * at(), which counts seconds from a fixed base.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "OrviaPlatform/SystemMonitor.hpp"
#include "OrviaPlatformTests/FakeMachine.hpp"

using namespace orvia;

namespace {

// A path monitor that reports one value at start and nothing after.
struct FixedMonitor : NetworkPathMonitor {
    bool satisfied;
    explicit FixedMonitor(bool value) : satisfied(value) {}
    // It reports synchronously inside start, so the sensor already holds its value before the
    // first sample.
    void start(Handler handler) override { handler(satisfied); }
};

// A fixed base keeps every test working in small relative seconds, such as at(901).
Date at(double seconds) {
    return dateFromSeconds(1'760'000'000 + seconds);
}

} // namespace

TEST(SystemMonitor, SampleJoinsEverySensor) {
    FakeMachineTree tree;
    // A discharging battery yields the battery power source and its 41 percent. The zone's 91000
    // is above its passive trip point of 90000, which yields the serious thermal level.
    tree.write("sys/class/power_supply/BAT0", {{"type", "Battery"}, {"capacity", "41"}, {"status", "Discharging"}})
        .write("sys/class/thermal/thermal_zone0",
               {{"temp", "91000"}, {"trip_point_0_type", "passive"}, {"trip_point_0_temp", "90000"}});
    auto session = std::make_shared<FakeLoginSession>(LoginSessionReading{42.5, true, true});
    SystemMonitor monitor({tree.root(), session, std::make_shared<NetworkSensor>(std::make_unique<FixedMonitor>(false)),
                           [] { return true; }});

    SystemSnapshot expected;
    expected.powerSource = PowerSource::battery;
    expected.batteryPercent = 41;
    expected.thermal = ThermalLevel::serious;
    expected.lidClosed = true;
    expected.screenLocked = true;
    expected.userIdleSeconds = 42.5;
    expected.networkReachable = false;
    expected.helperAvailable = true;
    expected.osUpdatePending = true;
    EXPECT_EQ(monitor.sample(true, at(0)), expected);
    // Each sample reads the login session once and passes it the sample's own time.
    EXPECT_EQ(session->reads(), 1);
    EXPECT_EQ(session->lastNow(), at(0));
    EXPECT_FALSE(monitor.network().isReachable());
}

TEST(SystemMonitor, SampleFallsBackWithoutReadings) {
    // No power supplies, no thermal zones, no lid switch, no login session.
    FakeMachineTree tree;
    tree.folder("sys/class/power_supply").folder("sys/class/thermal");
    // A null session, a null path monitor, no power supplies and no thermal zones leave the
    // snapshot at its defaults, except that the power source is taken to be AC.
    SystemMonitor monitor({tree.root(), nullptr, std::make_shared<NetworkSensor>(nullptr), [] { return false; }});

    SystemSnapshot expected;
    expected.powerSource = PowerSource::ac;
    EXPECT_EQ(monitor.sample(false, at(0)), expected);
}

// A new read happens only when more than 900 s have passed since the previous read. After the read
// at 901, the next read is due after 1801, so 1500 keeps the cached false and 1802 reads the third
// answer.
TEST(SystemMonitor, PendingUpdatesAreReadAtMostEvery900Seconds) {
    FakeMachineTree tree;
    std::vector<bool> answers{true, false, true};
    std::size_t reads = 0;
    SystemMonitor monitor(
        {tree.root(), nullptr, std::make_shared<NetworkSensor>(nullptr), [&] { return answers.at(reads++); }});
    struct Step {
        double seconds;
        std::size_t reads;
        bool pending;
    };
    const Step steps[] = {
        {0, 1, true},    // the first sample always reads
        {600, 1, true},  // the value is kept in between
        {900, 1, true},  // exactly 900 seconds is not past the interval
        {901, 2, false}, // read again
        {1500, 2, false}, {1802, 3, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.seconds);
        EXPECT_EQ(monitor.sample(false, at(step.seconds)).osUpdatePending, step.pending);
        EXPECT_EQ(reads, step.reads);
    }
}

// The desktop's answer wins whenever it gives a value, including 0. The session's 300 is used only
// when the desktop gives nullopt or no desktop query is set.
TEST(SystemMonitor, IdleTimeFromTheDesktopWhereItAnswersElseFromTheLoginSession) {
    FakeMachineTree tree;
    tree.folder("sys/class/power_supply").folder("sys/class/thermal");
    auto session = std::make_shared<FakeLoginSession>(LoginSessionReading{300, false, std::nullopt});
    const struct {
        const char* name;
        std::function<std::optional<double>()> desktop;
        double idle;
    } cases[] = {
        {"the desktop's monitor answers", [] { return std::optional(12.5); }, 12.5},
        // logind's idle hint only starts once the desktop's own idle delay passed.
        {"the desktop counts no idle time", [] { return std::optional(0.0); }, 0},
        {"no answer from the desktop", [] { return std::optional<double>(); }, 300},
        {"no desktop at all", nullptr, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemMonitor monitor(
            {tree.root(), session, std::make_shared<NetworkSensor>(nullptr), [] { return false; }, c.desktop});
        EXPECT_EQ(monitor.sample(false, at(0)).userIdleSeconds, c.idle);
    }
}
