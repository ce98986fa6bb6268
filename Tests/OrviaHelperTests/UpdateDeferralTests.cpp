#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "HelperFixture.hpp"
#include "OrviaFiles/FileText.hpp"

namespace orvia::testing {
namespace {

using Strings = std::vector<std::string>;

TEST_F(HelperTest, DeferSavesTheUsersValueAndRestoreGivesItBack) {
    for (const auto& [value, saved] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {"1", "1"}, {"0", "0"}, {std::nullopt, "absent"}}) {
        updates = FakeUpdates{};
        updates.value = value;
        clearRecords();

        helper->setUpdateDeferral(true, false);
        EXPECT_EQ(FileText::read(stateFile()), R"({"originalAutoInstall":")" + saved + R"("})");
        EXPECT_EQ(updates.calls, (Strings{"read", "defer"}));
        EXPECT_EQ(messages(), Strings{"deferred automatic system updates"});

        helper->setUpdateDeferral(false, true);
        EXPECT_EQ(FileText::read(stateFile()), "{}");
        EXPECT_EQ(updates.calls.back(), "restore " + saved);
        EXPECT_EQ(messages().back(), "restored automatic system updates setting");
    }
}

TEST_F(HelperTest, ASecondDeferralKeepsTheFirstSavedValue) {
    helper->setUpdateDeferral(true, false);
    updates.value = "0"; // what the deferral itself would read back
    helper->setUpdateDeferral(true, false);
    EXPECT_EQ(updates.calls, (Strings{"read", "defer"}));
    EXPECT_EQ(FileText::read(stateFile()), R"({"originalAutoInstall":"1"})");
}

TEST_F(HelperTest, RestoreWithNothingSavedDoesNothing) {
    helper->setUpdateDeferral(false, true);
    std::filesystem::create_directories(stateFolder());
    std::ofstream(stateFile()) << "{}";
    helper->setUpdateDeferral(false, true);
    std::ofstream(stateFile()) << "not json";
    helper->setUpdateDeferral(false, false);
    EXPECT_TRUE(updates.calls.empty());
    EXPECT_TRUE(lines.empty());
}

TEST_F(HelperTest, AStartAfterACrashGivesTheSavedSettingBack) {
    helper->setUpdateDeferral(true, false);
    makeHelper({501});
    updates.calls.clear();
    helper->restoreDefaults("launch");
    EXPECT_EQ(updates.calls, Strings{"restore 1"});
    EXPECT_EQ(FileText::read(stateFile()), "{}");
}

TEST_F(HelperTest, AFailedRestoreKeepsTheSavedValueForTheNextRestore) {
    helper->setUpdateDeferral(true, false);
    updates.failingRestores = 1;
    clearRecords();

    helper->restoreDefaults("watchdog");
    EXPECT_EQ(messages(), (Strings{"restoring updates failed: read-only file system", "restored defaults (watchdog)"}));
    EXPECT_EQ(FileText::read(stateFile()), R"({"originalAutoInstall":"1"})");

    // A deferral meanwhile must not save the deferred value over the user's.
    updates.value = "0";
    helper->setUpdateDeferral(true, false);
    EXPECT_EQ(updates.calls, Strings{"restore 1"});

    helper->restoreDefaults("signal");
    EXPECT_EQ(updates.calls, (Strings{"restore 1", "restore 1"}));
    EXPECT_EQ(FileText::read(stateFile()), "{}");
}

TEST_F(HelperTest, UpdatesAreNotDeferredWhenTheUsersValueCannotBeSaved) {
    std::filesystem::create_directories(stateFolder());
    ::chmod(stateFolder().c_str(), 0777);

    helper->setUpdateDeferral(true, false);
    EXPECT_EQ(updates.calls, Strings{"read"});
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "not deferring updates: refusing the state folder " + stateFolder().string() +
                                 ": others may write to it");
    EXPECT_FALSE(std::filesystem::exists(stateFile()));
}

} // namespace
} // namespace orvia::testing
