#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <system_error>

#include "OrviaFiles/InstanceLock.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"

namespace orvia {
namespace {

TEST(InstanceLockTests, OneHolderAtATimeAndFreeAgainOnceReleased) {
    testing::TemporaryDirectory folder;
    auto file = folder.path() / "orvia/orviad.lock";
    std::filesystem::create_directories(file.parent_path());

    auto first = InstanceLock::acquire(file);
    ASSERT_TRUE(first);
    EXPECT_EQ(testing::permissionBits(file), 0600u);
    EXPECT_EQ(InstanceLock::acquire(file), nullptr);
    first.reset();
    EXPECT_NE(InstanceLock::acquire(file), nullptr);
}

TEST(InstanceLockTests, AWaitingAcquireTakesTheLockOnceFreedAndOtherwiseGivesUp) {
    testing::TemporaryDirectory folder;
    auto file = folder.path() / "orviad.lock";
    auto first = InstanceLock::acquire(file);
    ASSERT_TRUE(first);

    int asked = 0;
    EXPECT_EQ(InstanceLock::acquire(file, std::chrono::seconds(60), [&] { return ++asked == 3; }), nullptr);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(InstanceLock::acquire(file, std::chrono::milliseconds(0), [] { return false; }), nullptr);

    // The holder lets go while the other waits.
    auto second = InstanceLock::acquire(file, std::chrono::seconds(60), [&] {
        first.reset();
        return false;
    });
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(InstanceLock::acquire(file), nullptr);
}

TEST(InstanceLockTests, IsHeldWhileAProcessHoldsItAndTheLookLeavesItFree) {
    testing::TemporaryDirectory folder;
    auto file = folder.path() / "orviad.lock";
    EXPECT_FALSE(InstanceLock::isHeld(file));
    EXPECT_FALSE(std::filesystem::exists(file));

    auto first = InstanceLock::acquire(file);
    ASSERT_TRUE(first);
    EXPECT_TRUE(InstanceLock::isHeld(file));
    first.reset();
    EXPECT_FALSE(InstanceLock::isHeld(file));
    EXPECT_NE(InstanceLock::acquire(file), nullptr);
}

TEST(InstanceLockTests, AFileThatCannotBeOpenedIsAnErrorNotAnotherInstance) {
    testing::TemporaryDirectory folder;
    EXPECT_THROW(InstanceLock::acquire(folder.path() / "missing/orviad.lock"), std::system_error);
    // A link is refused even to a file the service could open and lock.
    std::ofstream(folder.path() / "elsewhere.lock").flush();
    std::filesystem::create_symlink(folder.path() / "elsewhere.lock", folder.path() / "orviad.lock");
    EXPECT_THROW(InstanceLock::acquire(folder.path() / "orviad.lock"), std::system_error);
}

} // namespace
} // namespace orvia
