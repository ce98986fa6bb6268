/*
 * Checks the apt-backed update setting. It reads the effective value by running apt-config shell
 * and parsing the single-quoted output, and keeps that answer until apt's files change. It defers
 * updates by writing a late-sorting drop-in that sets the key to 0, and removes that drop-in under
 * either of two names on restore or leftover cleanup. It also finds the last file apt reads that
 * sets the key, skipping its own drop-ins, and failed file changes name the path.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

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
    // Only a VALUE= line whose value is fully quoted counts. The shell idiom '\'' inside the
    // quotes becomes one quote and surrounding spaces are trimmed, so ' true ' reads true. An
    // unclosed quote or an unquoted value reads as absent.
    for (const auto& [output, value] : cases)
        EXPECT_EQ(AptUpdateSetting::valueFromShellOutput(output), value) << output;
}

TEST(AptUpdateSettingTest, AsksApt_configForTheEffectiveValue) {
    TemporaryDirectory directory;
    StandInProgram set(directory.path() / "set", "apt-config", "echo \"VALUE='1'\"");
    StandInProgram unset(directory.path() / "unset", "apt-config");
    StandInProgram failing(directory.path() / "failing", "apt-config", "echo \"VALUE='1'\"; exit 100");

    EXPECT_EQ(AptUpdateSetting(set.path().string(), directory.path()).read(), "1");
    // apt-config is run once for this read, with the shell command, the variable name VALUE and
    // the key.
    EXPECT_EQ(set.calls(), (std::vector<std::vector<std::string>>{{"shell", "VALUE", "APT::Periodic::Unattended-Upgrade"}}));
    EXPECT_EQ(AptUpdateSetting(unset.path().string(), directory.path()).read(), std::nullopt);
    // A nonzero exit makes the answer absent even though a value was printed, and so does a
    // program that does not exist.
    EXPECT_EQ(AptUpdateSetting(failing.path().string(), directory.path()).read(), std::nullopt);
    EXPECT_EQ(AptUpdateSetting((directory.path() / "missing").string(), directory.path()).read(), std::nullopt);
}

TEST(AptUpdateSettingTest, AsksApt_configAgainOnlyWhenApt_sFilesChanged) {
    TemporaryDirectory directory;
    StandInProgram aptConfig(directory.path() / "bin", "apt-config", "echo \"VALUE='1'\"");
    const auto folder = directory.path() / "etc/apt/apt.conf.d";
    std::filesystem::create_directories(folder);
    const auto user = folder / "20auto-upgrades";
    std::ofstream(user) << "APT::Periodic::Unattended-Upgrade \"1\";\n";
    // The second argument is the root under which etc/apt is looked up, here the temporary
    // directory.
    AptUpdateSetting setting(aptConfig.path().string(), directory.path());

    // A plan switched back and forth: one run without our drop-in, one with it.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(setting.read(), "1");
        setting.deferUpdates();
        setting.read();
        setting.restore("1");
    }
    // Three rounds cost only two runs: one for apt's files without the drop-in and one with it.
    // Answers are kept for each state of the files, so the drop-in coming and going does not ask
    // again.
    EXPECT_EQ(aptConfig.calls().size(), 2u);

    // Any change to apt's own files is asked about afresh.
    std::ofstream(user, std::ios::app) << "// edited\n";
    setting.read();
    // Appending to an existing file, adding a new drop-in and creating the main file each count as
    // a change; two reads afterwards still cost one run.
    EXPECT_EQ(aptConfig.calls().size(), 3u);
    std::ofstream(folder / "60local") << "APT::Periodic::Unattended-Upgrade \"1\";\n";
    setting.read();
    EXPECT_EQ(aptConfig.calls().size(), 4u);
    std::ofstream(directory.path() / "etc/apt/apt.conf") << "// main\n";
    setting.read();
    setting.read();
    EXPECT_EQ(aptConfig.calls().size(), 5u);
}

TEST(AptUpdateSettingTest, DefersWithALateDropInThatEveryRestoreRemoves) {
    TemporaryDirectory directory;
    // Under the strict 077 umask, the drop-in's 0644 mode shows the mode is set outright rather
    // than left to the umask.
    ScopedUmask umask(077);
    // A program path that does not exist is enough here, since deferring and restoring only touch
    // files.
    AptUpdateSetting setting("/nonexistent/apt-config", directory.path());
    const auto folder = directory.path() / "etc/apt/apt.conf.d";
    std::filesystem::create_directories(folder);
    const auto user = folder / "50unattended-upgrades";
    std::ofstream(user) << "APT::Periodic::Unattended-Upgrade \"1\";\n";

    setting.deferUpdates();
    // The zz- name sorts after digit-led names such as 50unattended-upgrades, so apt reads its 0
    // last and that value wins.
    EXPECT_EQ(setting.dropIn(), folder / "zz-orvia-defer-updates");
    EXPECT_EQ(FileText::read(setting.dropIn()), "APT::Periodic::Unattended-Upgrade \"0\";\n");
    EXPECT_EQ(permissionBits(setting.dropIn()), 0644u);

    // Both names go, the earlier one a former version may have left too.
    EXPECT_EQ(setting.formerDropIn(), folder / "99orvia-defer-updates");
    // Whatever original value is passed, restore removes both names, including a file it did not
    // write itself.
    for (const auto& original : {"1", "0", "absent"}) {
        setting.deferUpdates();
        std::ofstream(setting.formerDropIn()) << "APT::Periodic::Unattended-Upgrade \"0\";\n";
        setting.restore(original);
        EXPECT_FALSE(std::filesystem::exists(setting.dropIn())) << original;
        EXPECT_FALSE(std::filesystem::exists(setting.formerDropIn())) << original;
    }
    // Restoring when no drop-in is left is not an error.
    EXPECT_NO_THROW(setting.restore("1"));
    // removeLeftover reports whether it removed anything: false on an empty folder, true for
    // either name.
    EXPECT_FALSE(setting.removeLeftover());
    for (const auto& left : {setting.dropIn(), setting.formerDropIn()}) {
        std::ofstream(left) << "APT::Periodic::Unattended-Upgrade \"0\";\n";
        EXPECT_TRUE(setting.removeLeftover()) << left;
        EXPECT_FALSE(std::filesystem::exists(left)) << left;
    }
    // The user's own file is never touched.
    EXPECT_EQ(FileText::read(user), "APT::Periodic::Unattended-Upgrade \"1\";\n");
    // After all this the folder holds only the user's file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(AptUpdateSettingTest, TheOverridingSourceIsTheLastFileAptReadsThatSetsTheKey) {
    const std::string sets = "APT::Periodic::Unattended-Upgrade \"1\";\n";
    struct Case {
        std::vector<std::string> files; // under etc/apt; "apt.conf" is the main file
        std::optional<std::string> source;
    };
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{"apt.conf.d/20auto-upgrades"}, "apt.conf.d/20auto-upgrades"},
        {{"apt.conf.d/20auto-upgrades", "apt.conf.d/local-upgrades"}, "apt.conf.d/local-upgrades"},
        {{"apt.conf.d/zzz-mine", "apt.conf"}, "apt.conf"},
        {{"apt.conf.d/20auto-upgrades", "apt.conf.d/zzz-mine.conf"}, "apt.conf.d/zzz-mine.conf"},
        // Names apt skips, and our own drop-in under either name, never count.
        {{"apt.conf.d/20auto-upgrades", "apt.conf.d/zzz.dpkg-old", "apt.conf.d/zzz~", "apt.conf.d/.zzz",
          "apt.conf.d/zz-orvia-defer-updates", "apt.conf.d/99orvia-defer-updates"},
         "apt.conf.d/20auto-upgrades"},
    };
    // Each case gets a fresh folder with an unrelated 50other file that never counts. The answer
    // is the full path of the last file in apt's reading order, where the main file comes after
    // every drop-in.
    for (const auto& c : cases) {
        TemporaryDirectory directory;
        const auto etc = directory.path() / "etc/apt";
        std::filesystem::create_directories(etc / "apt.conf.d");
        std::ofstream(etc / "apt.conf.d/50other") << "APT::Periodic::Update-Package-Lists \"1\";\n";
        for (const auto& file : c.files) std::ofstream(etc / file) << sets;
        const auto expected = c.source ? std::optional<std::string>((etc / *c.source).string()) : std::nullopt;
        EXPECT_EQ(AptUpdateSetting("/nonexistent/apt-config", directory.path()).overridingSource(), expected)
            << c.files.size();
    }
}

TEST(AptUpdateSettingTest, AFailedChangeSaysWhichFile) {
    TemporaryDirectory directory;
    AptUpdateSetting setting("/nonexistent/apt-config", directory.path());
    // A directory where the drop-in belongs makes removal fail, and the message names the path and
    // the system's reason.
    std::filesystem::create_directories(setting.dropIn() / "in-the-way");
    try {
        setting.restore("1");
        ADD_FAILURE() << "restored";
    } catch (const std::system_error& error) {
        EXPECT_EQ(std::string(error.what()), "cannot remove " + setting.dropIn().string() + ": Is a directory");
    }
    EXPECT_THROW(setting.deferUpdates(), std::system_error);
    EXPECT_THROW(setting.removeLeftover(), std::system_error);
    // With no etc/apt folder under the root, the drop-in cannot be written.
    EXPECT_THROW(AptUpdateSetting("/x", directory.path() / "missing").deferUpdates(), std::system_error);
}

} // namespace
} // namespace orvia::testing
