/*
 * Checks that the lid reading comes from the ACPI lid switch files under a fake machine tree
 * whenever any exist, and falls back to the login session's lid value only when there are none. It
 * also checks that the overload taking a session and the overload taking its value agree.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "OrviaPlatform/LidSensor.hpp"
#include "OrviaPlatformTests/FakeMachine.hpp"

using namespace orvia;

TEST(LidSensor, SwitchFileFirstThenTheLoginSession) {
    struct Case {
        const char* label;
        std::optional<std::string> switchState; // none: no lid file
        std::optional<bool> sessionLidClosed;
        bool hasSession;
        bool closed;
        // How often the session must be asked. It is zero whenever a switch file answers, which
        // shows the switch is read first and the session is then left alone.
        int sessionReads;
    };
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, false, false, 0},
        {"a session without a lid reading", std::nullopt, std::nullopt, true, false, 1},
        {"the session says closed", std::nullopt, true, true, true, 1},
        {"the session says open", std::nullopt, false, true, false, 1},
        {"the switch says closed", "state:      closed", false, true, true, 0},
        {"the switch says open", "state:      open", true, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeMachineTree tree;
        tree.folder("proc/acpi/button");
        if (c.switchState) tree.write("proc/acpi/button/lid/LID0", {{"state", *c.switchState}});
        FakeLoginSession session(LoginSessionReading{0, false, c.sessionLidClosed});
        EXPECT_EQ(LidSensor::isClosed(c.hasSession ? &session : nullptr, tree.root()), c.closed);
        EXPECT_EQ(session.reads(), c.sessionReads);
        EXPECT_EQ(LidSensor::isClosed(c.hasSession ? c.sessionLidClosed : std::nullopt, tree.root()), c.closed);
    }
}

TEST(LidSensor, AnyClosedLidSwitchCounts) {
    FakeMachineTree tree;
    tree.write("proc/acpi/button/lid/LID0", {{"state", "state:      open"}})
        .write("proc/acpi/button/lid/LID1", {{"state", "state:      closed"}});
    // With LID0 open and LID1 closed the reading is closed, so one closed switch outweighs any
    // open ones.
    EXPECT_EQ(LidSensor::switchReading(tree.root()), true);
}
