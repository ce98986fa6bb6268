#include <gtest/gtest.h>

#include <sys/stat.h>

#include "OrviaFiles/FileText.hpp"
#include "OrviaHelper/AptUpdateSetting.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "OrviaPlatformTests/StandInProgram.hpp"

namespace orvia::testing {
namespace {

TEST(AptUpdateSettingTest, ReadsTheValueApt_configPrints) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"VALUE='1'\n", "1"},
        {"VALUE='0'\n", "0"},
        {"VALUE=' true '\n", "true"},
        {"VALUE='it'\\''s'\n", "it's"},
        {"VALUE=''\n", ""},
        {"", std::nullopt},
        {"OTHER='1'\n", std::nullopt},
        {"VALUE='1\n", std::nullopt},
        {"VALUE=1\n", std::nullopt},
    };
    for (const auto& [output, value] : cases)
        EXPECT_EQ(AptUpdateSetting::valueFromShellOutput(output), value) << output;
}

TEST(AptUpdateSettingTest, AsksApt_configForTheEffectiveValue) {
    TemporaryDirectory directory;
    StandInProgram set(directory.path() / "set", "apt-config", "echo \"VALUE='1'\"");
    StandInProgram unset(directory.path() / "unset", "apt-config");
    StandInProgram failing(directory.path() / "failing", "apt-config", "echo \"VALUE='1'\"; exit 100");

    EXPECT_EQ(AptUpdateSetting(set.path().string(), directory.path()).read(), "1");
    EXPECT_EQ(set.calls(), (std::vector<std::vector<std::string>>{{"shell", "VALUE", "APT::Periodic::Unattended-Upgrade"}}));
    EXPECT_EQ(AptUpdateSetting(unset.path().string(), directory.path()).read(), std::nullopt);
    EXPECT_EQ(AptUpdateSetting(failing.path().string(), directory.path()).read(), std::nullopt);
    EXPECT_EQ(AptUpdateSetting((directory.path() / "missing").string(), directory.path()).read(), std::nullopt);
}

TEST(AptUpdateSettingTest, DefersWithALateDropInThatEveryRestoreRemoves) {
    TemporaryDirectory directory;
    ScopedUmask umask(077);
    AptUpdateSetting setting("/nonexistent/apt-config", directory.path());
    const auto user = directory.path() / "50unattended-upgrades";
    std::ofstream(user) << "APT::Periodic::Unattended-Upgrade \"1\";\n";

    setting.deferUpdates();
    EXPECT_EQ(setting.dropIn(), directory.path() / "99orvia-defer-updates");
    EXPECT_EQ(FileText::read(setting.dropIn()), "APT::Periodic::Unattended-Upgrade \"0\";\n");
    EXPECT_EQ(permissionBits(setting.dropIn()), 0644u);

    for (const auto& original : {"1", "0", "absent"}) {
        setting.deferUpdates();
        setting.restore(original);
        EXPECT_FALSE(std::filesystem::exists(setting.dropIn())) << original;
    }
    EXPECT_NO_THROW(setting.restore("1"));
    // The user's own file is never touched.
    EXPECT_EQ(FileText::read(user), "APT::Periodic::Unattended-Upgrade \"1\";\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()), {}), 1);
}

TEST(AptUpdateSettingTest, AFailedChangeSaysWhichFile) {
    TemporaryDirectory directory;
    AptUpdateSetting setting("/nonexistent/apt-config", directory.path());
    std::filesystem::create_directories(setting.dropIn() / "in-the-way");
    try {
        setting.restore("1");
        ADD_FAILURE() << "restored";
    } catch (const std::system_error& error) {
        EXPECT_EQ(std::string(error.what()), "cannot remove " + setting.dropIn().string() + ": Is a directory");
    }
    EXPECT_THROW(setting.deferUpdates(), std::system_error);
    EXPECT_THROW(AptUpdateSetting("/x", directory.path() / "missing").deferUpdates(), std::system_error);
}

} // namespace
} // namespace orvia::testing
