#pragma once

// Scenario tables for the policy engine: a list of (time, input) steps, each
// with the plan and the effects expected from it, compared whole.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "OrviaCore/PolicyEngine.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"

namespace orvia {

// Readable failures: effects and plans print as JSON, journal dates with
// their fraction of a second.
inline void PrintTo(const PowerPlan& plan, std::ostream* os) {
    *os << toJSON(plan).dump();
}

inline void PrintTo(const Effect& effect, std::ostream* os) {
    std::visit(
        [os](const auto& item) {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, Effect::Freeze>) {
                *os << "freeze(" << item.run.description() << ", " << item.pid << ")";
            } else if constexpr (std::is_same_v<T, Effect::Thaw>) {
                *os << "thaw(" << item.run.description() << ", " << item.pid << ")";
            } else if constexpr (std::is_same_v<T, Effect::RaiseAlert>) {
                *os << "alert" << toJSON(item.alert).dump();
            } else if constexpr (std::is_same_v<T, Effect::AppendJournal>) {
                Json json = toJSON(item.entry);
                json["date"] = secondsSince1970(item.entry.date);
                *os << "journal" << json.dump();
            } else {
                *os << "sleepNow(" << item.reason << ")";
            }
        },
        static_cast<const Effect::variant&>(effect));
}

} // namespace orvia

namespace orvia::testing {

using Kind = AgentEvent::Kind;
using JKind = JournalEntry::Kind;
using Level = Alert::Level;
using Category = Alert::Category;

/// Scenario time zero, 2026-03-01T10:00:00Z.
inline constexpr int64_t kT0Seconds = 1772359200;
inline Date at(double seconds) {
    return addingSeconds(dateFromSeconds(static_cast<double>(kT0Seconds)), seconds);
}
/// The whole-second stamp that alert ids carry for a scenario time.
inline std::string stamp(int64_t seconds) {
    return std::to_string(kT0Seconds + seconds);
}

inline const RunKey kA{AgentKind::claude(), "s1"};
inline const RunKey kB{AgentKind::codex(), "s2"};
inline const RunKey kC{AgentKind::grok(), "s3"};
/// The hold reason of run A while it works in /work/app.
inline const std::vector<std::string> kAWorking{"Claude (app) working"};

/// One agent event, built up fluently.
struct Ev {
    AgentEvent event;

    Ev(Kind kind, const RunKey& key = kA) {
        event.agent = key.agent;
        event.sessionID = key.session;
        event.kind = kind;
    }
    Ev& cwd(std::string path) {
        event.cwd = std::move(path);
        return *this;
    }
    Ev& pid(int32_t pid) {
        event.pid = pid;
        return *this;
    }
    Ev& sharedProcess() {
        event.sharedProcess = true;
        return *this;
    }
    Ev& tool(std::string name, std::string signature, bool writes = false) {
        event.tool = ToolCall{std::move(name), std::move(signature), writes, std::nullopt};
        return *this;
    }
    Ev& message(std::string text) {
        event.message = std::move(text);
        return *this;
    }
    operator PolicyInput() const { return PolicyInput::Agent{event}; }
};

/// A machine reading; by default on AC, helper available, lid open, user
/// active, network up, cool.
struct Snap {
    SystemSnapshot snapshot{.powerSource = PowerSource::ac, .helperAvailable = true};

    Snap& battery(std::optional<int64_t> percent) {
        snapshot.powerSource = PowerSource::battery;
        snapshot.batteryPercent = percent;
        return *this;
    }
    Snap& ac(std::optional<int64_t> percent = std::nullopt) {
        snapshot.powerSource = PowerSource::ac;
        snapshot.batteryPercent = percent;
        return *this;
    }
    Snap& unknownPower() {
        snapshot.powerSource = PowerSource::unknown;
        return *this;
    }
    /// Lid closed and the user gone for `idle` seconds.
    Snap& lidClosed(double idle = 600) {
        snapshot.lidClosed = true;
        snapshot.userIdleSeconds = idle;
        return *this;
    }
    Snap& idle(double seconds) {
        snapshot.userIdleSeconds = seconds;
        return *this;
    }
    Snap& thermal(ThermalLevel level) {
        snapshot.thermal = level;
        return *this;
    }
    Snap& offline() {
        snapshot.networkReachable = false;
        return *this;
    }
    Snap& noHelper() {
        snapshot.helperAvailable = false;
        return *this;
    }
    operator PolicyInput() const { return PolicyInput::System{snapshot}; }
};

inline PolicyInput tick() {
    return PolicyInput::Tick{};
}
inline PolicyInput command(UserCommand cmd) {
    return PolicyInput::Command{std::move(cmd)};
}
inline PolicyInput pauseAll() {
    return command(UserCommand::PauseRun{});
}
inline PolicyInput resumeAll() {
    return command(UserCommand::ResumeRun{});
}
inline PolicyInput progress(const RunKey& key) {
    return PolicyInput::Progress{key};
}
inline PolicyInput exited(const RunKey& key) {
    return PolicyInput::ProcessExited{{key}};
}
inline PolicyInput newSettings(PolicySettings settings) {
    return PolicyInput::Settings{settings};
}

// Plans.
inline PowerPlan released() {
    return PowerPlan::released();
}
/// Held on AC with the helper: idle sleep prevented, lid sleep off, updates deferred.
inline PowerPlan held(std::vector<std::string> reasons) {
    return PowerPlan{true, true, true, std::move(reasons)};
}
inline PowerPlan heldWith(bool lid, bool defer, std::vector<std::string> reasons) {
    return PowerPlan{true, lid, defer, std::move(reasons)};
}

// Effects.
inline Effect freeze(const RunKey& key, int32_t pid) {
    return Effect::Freeze{key, pid};
}
inline Effect thaw(const RunKey& key, int32_t pid) {
    return Effect::Thaw{key, pid};
}
inline Effect sleepNow(std::string reason) {
    return Effect::SleepNow{std::move(reason)};
}
inline Effect journal(JournalEntry entry) {
    return Effect::AppendJournal{std::move(entry)};
}
inline Effect alert(std::string id, std::string title, std::string body, Level level, Category category,
                    std::optional<RunKey> run = std::nullopt, std::vector<AlertAction> actions = {},
                    std::optional<TimeInterval> workSeconds = std::nullopt) {
    return Effect::RaiseAlert{Alert{std::move(id), std::move(title), std::move(body), level, category, std::move(run),
                                    std::move(actions), workSeconds}};
}
/// The release of the machine, and the sleep that follows when the user is away.
inline std::vector<Effect> releaseAndSleep(double t, const std::string& reason) {
    return {journal({.date = at(t), .kind = JKind::power, .reason = "release", .detail = reason}),
            journal({.date = at(t), .kind = JKind::sleep, .reason = reason}), sleepNow(reason)};
}
inline Effect releaseOnly(double t, const std::string& reason) {
    return journal({.date = at(t), .kind = JKind::power, .reason = "release", .detail = reason});
}
inline Effect runStarted(double t, const RunKey& key, std::optional<std::string> cwd) {
    return journal({.date = at(t), .kind = JKind::runStarted, .run = key, .cwd = std::move(cwd)});
}
inline Effect pausedEntry(double t, const RunKey& key, std::optional<std::string> cwd, std::string reason) {
    return journal({.date = at(t), .kind = JKind::paused, .run = key, .cwd = std::move(cwd), .reason = reason});
}
inline Effect resumedEntry(double t, const RunKey& key, std::optional<std::string> cwd,
                           std::optional<std::string> reason) {
    return journal({.date = at(t), .kind = JKind::resumed, .run = key, .cwd = std::move(cwd), .reason = reason});
}

/// Effect lists concatenated in order.
inline std::vector<Effect> then(std::vector<Effect> first, const std::vector<Effect>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct Step {
    double t;
    PolicyInput input;
    PowerPlan plan;
    std::vector<Effect> effects{};
};

/// Feeds the steps in order and compares each decision whole.
inline void runScenario(PolicyEngine& engine, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1) + " at t=" + std::to_string(step.t));
        Decision decision = engine.handle(step.input, at(step.t));
        EXPECT_EQ(decision.plan, step.plan);
        EXPECT_EQ(decision.effects, step.effects);
        EXPECT_EQ(engine.plan(), decision.plan);
    }
}

/// A fresh engine with the given settings, starting from the unknown reading.
inline PolicyEngine makeEngine(PolicySettings settings = {}) {
    return PolicyEngine(settings, SystemSnapshot::unknown());
}

} // namespace orvia::testing
