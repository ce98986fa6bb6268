// The cost of one engine tick with 1, 10 and 100 live runs. The service
// ticks every 5 seconds and on every hook event, so a tick must stay far
// below a millisecond.

#include <benchmark/benchmark.h>

#include <string>

#include "OrviaCore/PolicyEngine.hpp"

namespace {

using namespace orvia;

const Date kStart = dateFromSeconds(1772359200);

SystemSnapshot busyMachine() {
    SystemSnapshot snapshot;
    snapshot.powerSource = PowerSource::ac;
    snapshot.helperAvailable = true;
    return snapshot;
}

// Runs that work, each with a full stuck-detector window, as after a while
// of real use; every guard has something to look at.
PolicyEngine engineWithRuns(int count) {
    PolicyEngine engine(PolicySettings{}, busyMachine());
    for (int i = 0; i < count; ++i) {
        AgentEvent event;
        event.agent = i % 2 == 0 ? AgentKind::claude() : AgentKind::codex();
        event.sessionID = "session-" + std::to_string(i);
        event.cwd = "/Users/dev/projects/project-" + std::to_string(i);
        event.pid = 1000 + i;
        event.kind = AgentEvent::Kind::promptSubmitted;
        engine.handle(PolicyInput::Agent{event}, kStart);
        event.kind = AgentEvent::Kind::toolStarted;
        for (int call = 0; call < 20; ++call) {
            event.tool = ToolCall{"Bash", "Bash:step-" + std::to_string(call % 7), false, std::nullopt};
            engine.handle(PolicyInput::Agent{event}, kStart);
        }
    }
    return engine;
}

void BM_TickWithLiveRuns(benchmark::State& state) {
    PolicyEngine engine = engineWithRuns(static_cast<int>(state.range(0)));
    Date now = kStart;
    for (auto _ : state) {
        // A microsecond per tick keeps every run working for the whole benchmark.
        now += std::chrono::microseconds(1);
        Decision decision = engine.handle(PolicyInput::Tick{}, now);
        benchmark::DoNotOptimize(decision);
    }
    if (engine.plan().reasons.size() != static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("runs stopped working during the benchmark");
}

BENCHMARK(BM_TickWithLiveRuns)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace
