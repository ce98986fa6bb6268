#include <gtest/gtest.h>

#include "OrviaCore/StatusLine.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

std::vector<orvia::Run> runsWith(std::initializer_list<RunStatus> statuses) {
    std::vector<orvia::Run> runs;
    int n = 0;
    for (RunStatus status : statuses) {
        orvia::Run run(RunKey{AgentKind::claude(), "s" + std::to_string(++n)}, date("2026-03-01T10:00:00Z"));
        run.status = status;
        runs.push_back(run);
    }
    return runs;
}

SystemSnapshot snapshot(PowerSource source, std::optional<int64_t> percent, ThermalLevel thermal, bool network) {
    SystemSnapshot system;
    system.powerSource = source;
    system.batteryPercent = percent;
    system.thermal = thermal;
    system.networkReachable = network;
    return system;
}

PowerPlan plan(bool preventIdleSleep, bool disableLidSleep) {
    PowerPlan result;
    result.preventIdleSleep = preventIdleSleep;
    result.disableLidSleep = disableLidSleep;
    return result;
}

using S = RunStatus;
constexpr auto W = ThermalLevel::nominal;

TEST(StatusLine, Lines) {
    struct Case {
        const char* name;
        std::vector<orvia::Run> runs;
        SystemSnapshot system;
        PowerPlan plan;
        const char* line;
    };
    const SystemSnapshot quiet = snapshot(PowerSource::unknown, std::nullopt, W, true);
    const Case cases[] = {
        {"the example", runsWith({S::working, S::waiting, S::working, S::idle}),
         snapshot(PowerSource::ac, 87, ThermalLevel::fair, true), plan(true, true),
         "2 agents running \u00B7 1 waiting \u00B7 lid-safe \u00B7 87%\u26A1\uFE0E \u00B7 warm"},
        {"nothing at all", {}, snapshot(PowerSource::unknown, std::nullopt, W, false), PowerPlan::released(),
         "idle \u00B7 cool \u00B7 offline"},
        {"one agent is singular", runsWith({S::working}), quiet, PowerPlan::released(), "1 agent running \u00B7 cool"},
        {"only idle runs", runsWith({S::idle, S::idle}), quiet, PowerPlan::released(), "idle \u00B7 cool"},
        {"only paused runs", runsWith({S::paused, S::idle, S::paused}), quiet, PowerPlan::released(),
         "2 paused \u00B7 cool"},
        {"every count", runsWith({S::paused, S::waiting, S::working, S::waiting}), quiet, PowerPlan::released(),
         "1 agent running \u00B7 2 waiting \u00B7 1 paused \u00B7 cool"},
        {"awake", {}, quiet, plan(true, false), "idle \u00B7 awake \u00B7 cool"},
        {"lid-safe alone", {}, quiet, plan(false, true), "idle \u00B7 lid-safe \u00B7 cool"},
        {"on battery no sign", {}, snapshot(PowerSource::battery, 54, ThermalLevel::serious, true),
         PowerPlan::released(), "idle \u00B7 54% \u00B7 hot"},
        {"unknown source gets the sign", {}, snapshot(PowerSource::unknown, 100, ThermalLevel::critical, true),
         PowerPlan::released(), "idle \u00B7 100%\u26A1\uFE0E \u00B7 critical"},
        {"no percent on AC", {}, snapshot(PowerSource::ac, std::nullopt, W, true), PowerPlan::released(),
         "idle \u00B7 cool"},
        {"zero percent still shown", {}, snapshot(PowerSource::battery, 0, W, true), PowerPlan::released(),
         "idle \u00B7 0% \u00B7 cool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusLine::render(c.runs, c.system, c.plan, true, false), c.line);
    }
}

TEST(StatusLine, APlanNothingHoldsIsNotHeldAwakeNeverAwakeOrLidSafe) {
    const SystemSnapshot quiet = snapshot(PowerSource::unknown, std::nullopt, W, true);
    const std::vector<std::pair<PowerPlan, const char*>> cases = {
        {plan(true, false), "1 agent running \u00B7 not held awake \u00B7 cool"},
        {plan(true, true), "1 agent running \u00B7 not held awake \u00B7 cool"},
        {PowerPlan::released(), "1 agent running \u00B7 cool"},
    };
    for (const auto& [wanted, line] : cases)
        EXPECT_EQ(StatusLine::render(runsWith({S::working}), quiet, wanted, true, true), line);
    EXPECT_EQ(StatusLine::render(runsWith({S::working}), quiet, plan(true, true), false, true), "Orvia off");
}

TEST(StatusLine, DisabledSaysOff) {
    EXPECT_EQ(StatusLine::render(runsWith({S::working, S::paused}), snapshot(PowerSource::ac, 87, W, false),
                                 plan(true, true), false, false),
              "Orvia off");
}

} // namespace
