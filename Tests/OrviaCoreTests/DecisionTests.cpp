#include <gtest/gtest.h>

#include "OrviaCore/Decision.hpp"
#include "OrviaCore/PolicyInput.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

Alert finishedAlert(const char* id) {
    return Alert{.id = id, .title = "t", .body = "b", .level = Alert::Level::info, .category = Alert::Category::finished};
}

} // namespace

TEST(Decision, AlertsInEffectOrder) {
    Decision decision{PowerPlan::released(),
                      {Effect::Freeze{kKey, 42}, Effect::RaiseAlert{finishedAlert("A")},
                       Effect::AppendJournal{JournalEntry{date("2026-03-01T10:00:00Z"), JournalEntry::Kind::paused}},
                       Effect::RaiseAlert{finishedAlert("B")}, Effect::SleepNow{"battery"}}};
    EXPECT_EQ(decision.alerts(), (std::vector<Alert>{finishedAlert("A"), finishedAlert("B")}));

    Decision quiet{PowerPlan::released(), {Effect::Thaw{kKey, 42}}};
    EXPECT_TRUE(quiet.alerts().empty());
    EXPECT_TRUE(Decision{}.alerts().empty());
}

TEST(Effect, EqualityIsCaseAndPayload) {
    struct Case {
        const char* name;
        Effect a;
        Effect b;
        bool equal;
    };
    const Case cases[] = {
        {"same freeze", Effect::Freeze{kKey, 42}, Effect::Freeze{kKey, 42}, true},
        {"other pid", Effect::Freeze{kKey, 42}, Effect::Freeze{kKey, 43}, false},
        {"freeze against thaw", Effect::Freeze{kKey, 42}, Effect::Thaw{kKey, 42}, false},
        {"other reason", Effect::SleepNow{"battery"}, Effect::SleepNow{"thermal"}, false},
        {"other alert", Effect::RaiseAlert{finishedAlert("A")}, Effect::RaiseAlert{finishedAlert("B")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
    }
    EXPECT_NE((Decision{PowerPlan::released(), {Effect::Freeze{kKey, 42}}}), (Decision{PowerPlan::released(), {}}));
}

TEST(PolicyInput, EqualityIsCaseAndPayload) {
    PolicySettings stricter;
    stricter.batteryFloorPercent = 40;
    struct Case {
        const char* name;
        PolicyInput a;
        PolicyInput b;
        bool equal;
    };
    const Case cases[] = {
        {"ticks", PolicyInput::Tick{}, PolicyInput::Tick{}, true},
        {"progress against exit", PolicyInput::Progress{kKey}, PolicyInput::ProcessExited{{kKey}}, false},
        {"commands", PolicyInput::Command{UserCommand::SleepNow{}}, PolicyInput::Command{UserCommand::SleepNow{}}, true},
        {"other command", PolicyInput::Command{UserCommand::PauseRun{}}, PolicyInput::Command{UserCommand::ResumeRun{}},
         false},
        {"other settings", PolicyInput::Settings{PolicySettings{}}, PolicyInput::Settings{stricter}, false},
        {"snapshots", PolicyInput::System{SystemSnapshot::unknown()}, PolicyInput::System{SystemSnapshot{}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
    }
    PolicyInput event = PolicyInput::Agent{AgentEvent{AgentKind::claude(), "s1", AgentEvent::Kind::turnStopped,
                                                      date("2026-03-01T10:00:00Z")}};
    EXPECT_TRUE(std::holds_alternative<PolicyInput::Agent>(event));
    EXPECT_EQ(std::get<PolicyInput::Agent>(event).event.runKey(), kKey);
}
