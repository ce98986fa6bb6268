/*
 * Checks the single-instance lock. acquire returns a holder, or null while another holder lives.
 * Its waiting form calls a callback between tries until the lock frees, the callback says stop or
 * the time runs out. isHeld looks without leaving the lock taken. A file that cannot be opened, or
 * a link, throws instead of reading as another instance, and a judge callback sees the opened
 * descriptor before any lock is taken.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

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
    // The lock file is created readable and writable by its owner only.
    EXPECT_EQ(testing::permissionBits(file), 0600u);
    // A second acquire while the first holder lives returns null rather than throwing; only after
    // reset destroys the holder does a new acquire succeed.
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
    // A callback that returns true stops the wait; this one returns true on its third call, so
    // acquire gives up with null after exactly three asks, long before the 60 seconds pass.
    EXPECT_EQ(InstanceLock::acquire(file, std::chrono::seconds(60), [&] { return ++asked == 3; }), nullptr);
    EXPECT_EQ(asked, 3);
    // A zero wait still returns null even though the callback never asks to stop, so the time
    // limit alone can end the wait.
    EXPECT_EQ(InstanceLock::acquire(file, std::chrono::milliseconds(0), [] { return false; }), nullptr);

    // The holder lets go while the other waits.
    auto second = InstanceLock::acquire(file, std::chrono::seconds(60), [&] {
        // Releasing inside the callback lets a later try within the same wait succeed, so the lock
        // is tried again after the callback returns.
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
    // Looking at a missing file neither reports it held nor creates it.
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
    // A missing parent folder is a system_error, not a null that would read as another instance
    // running.
    EXPECT_THROW(InstanceLock::acquire(folder.path() / "missing/orviad.lock"), std::system_error);
    // A link is refused even to a file the service could open and lock.
    std::ofstream(folder.path() / "elsewhere.lock").flush();
    std::filesystem::create_symlink(folder.path() / "elsewhere.lock", folder.path() / "orviad.lock");
    EXPECT_THROW(InstanceLock::acquire(folder.path() / "orviad.lock"), std::system_error);
}

// The judge sees the file as opened, a link as itself, before any lock is
// taken; what it throws is the caller's, and nothing stays locked.
TEST(InstanceLockTests, AJudgeHasItsSayOnTheOpenFileBeforeItIsLocked) {
    testing::TemporaryDirectory folder;
    const auto file = folder.path() / "orviad.lock";
    struct Refused : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    std::vector<bool> sawLink;
    const FileJudge refuse = [&](int fd, const std::filesystem::path&) {
        struct stat info {};
        ::fstat(fd, &info);
        sawLink.push_back(S_ISLNK(info.st_mode));
        throw Refused("refused");
    };
    EXPECT_THROW(InstanceLock::acquire(file, refuse), Refused);
    // The judge's exception leaves nothing locked.
    EXPECT_FALSE(InstanceLock::isHeld(file));
    std::filesystem::remove(file);
    std::filesystem::create_symlink(folder.path() / "elsewhere.lock", file);
    EXPECT_THROW(InstanceLock::acquire(file, std::chrono::seconds(60), [] { return false; }, refuse), Refused);
    // One entry per call: the regular file, then the link seen as itself, so the link is opened
    // without being followed and its target is never created.
    EXPECT_EQ(sawLink, (std::vector<bool>{false, true}));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "elsewhere.lock"));
}

} // namespace
} // namespace orvia
