#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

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
        EXPECT_EQ(updates.calls, (Strings{"read", "defer", "read"}));
        EXPECT_EQ(messages(), Strings{"deferred automatic system updates"});

        helper->setUpdateDeferral(false, true);
        EXPECT_EQ(FileText::read(stateFile()), "{}");
        EXPECT_EQ(updates.calls.back(), "restore " + saved);
        EXPECT_EQ(messages().back(), "restored automatic system updates setting");
    }
}

TEST_F(HelperTest, ASecondDeferralKeepsTheFirstSavedValue) {
    EXPECT_TRUE(helper->setUpdateDeferral(true, false));
    EXPECT_TRUE(helper->setUpdateDeferral(true, false));
    EXPECT_EQ(updates.calls, (Strings{"read", "defer", "read"}));
    EXPECT_EQ(FileText::read(stateFile()), R"({"originalAutoInstall":"1"})");
}

TEST_F(HelperTest, RestoreWithNothingSavedRemovesOnlyALeftoverOfOurs) {
    helper->setUpdateDeferral(false, true);
    std::filesystem::create_directories(stateFolder());
    std::ofstream(stateFile()) << "{}";
    helper->setUpdateDeferral(false, true);
    std::ofstream(stateFile()) << "not json";
    helper->setUpdateDeferral(false, false);
    EXPECT_EQ(updates.calls, (Strings{"remove leftover", "remove leftover", "remove leftover"}));
    EXPECT_TRUE(lines.empty());

    // Ours by itself, with its saved value lost: it goes all the same.
    updates.deferred = true;
    helper->restoreDefaults("launch");
    EXPECT_FALSE(updates.deferred);
    EXPECT_EQ(messages(), (Strings{"restored automatic system updates setting", "restored defaults (launch)"}));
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

TEST_F(HelperTest, ADeferralThatDoesNotTakeIsAnsweredAsNotDeferredAndLeavesNothing) {
    struct Case {
        std::string label;
        std::function<void()> arrange;
        Strings calls;
        std::string message;
    };
    const std::vector<Case> cases{
        {"refused state folder",
         [this] {
             std::filesystem::create_directories(stateFolder());
             ::chmod(stateFolder().c_str(), 0777);
         },
         {"read"},
         "not deferring updates: refusing the state folder " + stateFolder().string() + ": others may write to it"},
        {"a later file wins", [this] {
             updates.overridden = true;
             updates.overridingFile = "/etc/apt/apt.conf";
         },
         {"read", "defer", "read", "restore 1"},
         "not deferring updates: /etc/apt/apt.conf overrides the deferral (the setting reads \"1\")"},
        {"unknown source, unset",
         [this] {
             updates.value = std::nullopt;
             updates.overridden = true;
         },
         {"read", "defer", "read", "restore absent"},
         "not deferring updates: an unknown source overrides the deferral (the setting reads nothing)"},
        {"drop-in not written", [this] { updates.failingDefer = true; },
         {"read", "defer", "restore 1"}, "deferring updates failed: read-only file system"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(stateFolder());
        updates = FakeUpdates{};
        makeHelper({501});
        c.arrange();
        clearRecords();

        auto response = send(HelperRequest::Apply{HelperPlan{false, true}});
        EXPECT_EQ(std::get<HelperResponse::Ok>(response).status.plan, HelperPlan::released()) << c.label;
        EXPECT_EQ(updates.calls, c.calls) << c.label;
        EXPECT_EQ(messages(), Strings{c.message}) << c.label;
        EXPECT_FALSE(updates.deferred) << c.label;
        EXPECT_FALSE(HelperStateFile(stateFolder()).load().originalAutoInstall) << c.label;

        // The service repeats its plan every few seconds: no retry, no new line.
        clearRecords();
        send(HelperRequest::Apply{HelperPlan{false, true}});
        EXPECT_TRUE(updates.calls.empty()) << c.label;
        EXPECT_TRUE(lines.empty()) << c.label;
        // Asked afresh, it is tried again.
        send(HelperRequest::Apply{HelperPlan::released()});
        clearRecords();
        send(HelperRequest::Apply{HelperPlan{false, true}});
        EXPECT_EQ(updates.calls, c.calls) << c.label;
    }
}

} // namespace
} // namespace orvia::testing
