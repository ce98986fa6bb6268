#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport/MockLogind.hpp"

using namespace orvia::testing;

// The fixture itself: the code under test finds the private bus, and nothing
// it started outlives it.
TEST(PrivateBus, PointsThisProcessAtItAndLeavesNoProcessBehind) {
    const char* before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string previous = before ? before : "";
    std::vector<pid_t> pids;
    {
        MockLogind logind;
        ASSERT_NE(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"), nullptr);
        EXPECT_EQ(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"), logind.bus().address());
        EXPECT_TRUE(logind.bus().hasOwner("org.freedesktop.login1"));
        pids = logind.bus().pids();
        ASSERT_EQ(pids.size(), 2u);
    }
    for (pid_t pid : pids) {
        EXPECT_EQ(::kill(pid, 0), -1) << pid;
        EXPECT_EQ(errno, ESRCH);
    }
    const char* after = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_EQ(after ? after : "", previous);
}
