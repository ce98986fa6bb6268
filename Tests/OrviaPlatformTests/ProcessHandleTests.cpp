#include <gtest/gtest.h>

#include <signal.h>

#include "OrviaPlatform/Linux/ProcessHandle.hpp"
#include "OrviaPlatformTests/SpawnedProcesses.hpp"

namespace orvia {
namespace {

// Signals go through the handle to the process it was taken for: once that
// process has ended and been reaped (its pid free for another), none goes.
TEST(ProcessHandleTests, ASignalReachesTheHeldProcessAndNothingOnceItIsGone) {
    SpawnedProcesses processes;
    const auto program = processes.install("/bin/sleep", "orviad");
    const pid_t pid = processes.start({program.string(), "60"}, {});
    ASSERT_GT(pid, 0);
    const auto process = ProcessHandle::open(pid);
    ASSERT_TRUE(process);
    EXPECT_FALSE(process->hasEnded());
    EXPECT_TRUE(process->signal(SIGKILL));
    EXPECT_TRUE(process->waitForEnd(testing::patience));
    processes.end(pid);
    EXPECT_FALSE(process->signal(SIGKILL));
    EXPECT_FALSE(ProcessHandle::open(pid).has_value());
}

} // namespace
} // namespace orvia
