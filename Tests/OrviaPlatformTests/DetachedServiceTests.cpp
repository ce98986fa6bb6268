#include <gtest/gtest.h>

#include <filesystem>

#include "OrviaPlatform/DetachedService.hpp"
#include "OrviaPlatformTests/SpawnedProcesses.hpp"

namespace orvia {
namespace {

// The service's program counts even once replaced on disk (an update, a
// rebuild) while it runs.
TEST(DetachedServiceTests, OnlyTheServicesProgramCountsAsTheService) {
    SpawnedProcesses processes;
    const auto program = processes.install("/bin/sleep", "orviad");
    const pid_t service = processes.start({program.string(), "60"}, {});
    const pid_t other = processes.start({processes.install("/bin/sleep", "orviad-not").string(), "60"}, {});
    EXPECT_TRUE(DetachedService::runsServiceProgram(service));
    std::filesystem::remove(program);
    EXPECT_TRUE(DetachedService::runsServiceProgram(service));
    EXPECT_FALSE(DetachedService::runsServiceProgram(other));
    EXPECT_FALSE(DetachedService::runsServiceProgram(0));
}

} // namespace
} // namespace orvia
