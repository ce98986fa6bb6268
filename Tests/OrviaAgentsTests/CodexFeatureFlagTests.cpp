#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "AgentsTestSupport.hpp"
#include "OrviaAgents/CodexFeatureFlag.hpp"

using namespace orvia;
using namespace orvia::testsupport;

TEST(CodexFeatureFlag, Enabling) {
    using enum CodexFeatureFlag::Outcome;
    struct Case {
        const char* name;
        const char* toml;
        const char* expected; // nullptr: unchanged
        CodexFeatureFlag::Outcome outcome = switchedOn;
    };
    const Case cases[] = {
        {"empty", "", "\n[features]\nhooks = true\n"},
        {"no final line feed", "model = \"o3\"", "model = \"o3\"\n\n[features]\nhooks = true\n"},
        {"final line feed", "model = \"o3\"\n", "model = \"o3\"\n\n[features]\nhooks = true\n"},
        {"table without switch", "[features]\nfoo = 1\n", "[features]\nhooks = true\nfoo = 1\n"},
        {"switch without value", "[features]\nhooks =\n", "[features]\nhooks = true\n"},
        {"bare switch key", "[features]\nhooks\n", "[features]\nhooks = true\n"},
        {"switch with another value", "a = 1\n[features]\n  hooks = 1 # later\nb = 2\n", "a = 1\n[features]\nhooks = true\nb = 2\n"},
        {"on, no blanks", "[features]\nhooks=true\n", nullptr, alreadyOn},
        {"on, commented", "[features]\nhooks = true # mine\n", nullptr, alreadyOn},
        {"on, indented header", "  [features]\n\thooks = true\n", nullptr, alreadyOn},
        // Hooks are on unless the user says otherwise: "false" is their own choice.
        {"switched off", "a = 1\n[features]\nhooks = false\nb = 2\n", nullptr, keptOff},
        {"switched off, indented, commented", "[features]\n  hooks=false # not now\n", nullptr, keptOff},
        // The switch's older name is the user's line, whatever it says.
        {"older name on", "[features]\ncodex_hooks = true\n", "[features]\nhooks = true\ncodex_hooks = true\n"},
        {"older name off", "[features]\ncodex_hooks = false\n", "[features]\nhooks = true\ncodex_hooks = false\n"},
        {"older name beside the switch", "[features]\ncodex_hooks = true\nhooks = true\n", nullptr, alreadyOn},
        {"switch under another table", "[profiles.x]\nhooks = false\n",
         "[profiles.x]\nhooks = false\n\n[features]\nhooks = true\n"},
        {"switch after the table ended", "[features]\nx = 1\n[other]\nhooks = false\n",
         "[features]\nhooks = true\nx = 1\n[other]\nhooks = false\n"},
        {"header last, no line feed", "a = 1\n[features]", "a = 1\n[features]\nhooks = true"},
        {"later header wins", "[features]\nx = 1\n[tools]\n[features]\ny = 2",
         "[features]\nx = 1\n[tools]\n[features]\nhooks = true\ny = 2"},
        {"commented-out switch", "[features]\n# hooks = false\n", "[features]\nhooks = true\n# hooks = false\n"},
        // A key that merely begins with the switch's name is another key.
        {"longer key", "[features]\nhooks_timeout = 5\n", "[features]\nhooks = true\nhooks_timeout = 5\n"},
        {"longer key holding false", "[features]\nhooksy = false\n", "[features]\nhooks = true\nhooksy = false\n"},
        {"dotted key", "[features]\nhooks.x = false\n", "[features]\nhooks = true\nhooks.x = false\n"},
        // Every form of the header is found, so no second table is appended.
        {"header with comment", "[features] # flags\nfoo = 1\n", "[features] # flags\nhooks = true\nfoo = 1\n"},
        {"header with blanks after", "[features]  \t\nfoo = 1\n", "[features]  \t\nhooks = true\nfoo = 1\n"},
        {"header with blanks inside, off", "[ features ]\nhooks = false\n", nullptr, keptOff},
        {"header with comment, switch on", "[features]#x\nhooks = true\n", nullptr, alreadyOn},
        {"other table with the prefix", "[features.extra]\nhooks = true\n",
         "[features.extra]\nhooks = true\n\n[features]\nhooks = true\n"},
        {"windows line ends, on", "[features]\r\nhooks = true\r\n", nullptr, alreadyOn},
        {"windows line ends, off", "[features]\r\nhooks = false\r\n", nullptr, keptOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CodexFeatureFlag::Edit expected{c.expected ? c.expected : c.toml, c.outcome};
        EXPECT_EQ(CodexFeatureFlag::enabling(c.toml), expected);
    }
}

namespace {

class CodexConfigTest : public ::testing::Test {
protected:
    TemporaryHome home;
    fs::path config = home / ".codex/config.toml";
    fs::path backup = home / ".codex/config.toml.orvia-backup";

    void SetUp() override { fs::create_directories(config.parent_path()); }
};

} // namespace

TEST_F(CodexConfigTest, MissingFileIsCreatedWithoutBackup) {
    EXPECT_EQ(CodexFeatureFlag::enable(config), CodexFeatureFlag::Outcome::switchedOn);
    EXPECT_EQ(readFile(config), "\n[features]\nhooks = true\n");
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(CodexConfigTest, SwitchOnOrKeptOffWritesNothing) {
    const std::pair<const char*, CodexFeatureFlag::Outcome> cases[] = {
        {"# mine\n[features]\nhooks=true\n", CodexFeatureFlag::Outcome::alreadyOn},
        {"# mine\n[features]\nhooks = false\n", CodexFeatureFlag::Outcome::keptOff},
    };
    for (const auto& [text, outcome] : cases) {
        SCOPED_TRACE(text);
        writeFile(config, text);
        writeFile(backup, "older");
        struct stat before {}, after {};
        ::stat(config.c_str(), &before);
        EXPECT_EQ(CodexFeatureFlag::enable(config), outcome);
        ::stat(config.c_str(), &after);
        EXPECT_EQ(readFile(config), text);
        EXPECT_EQ(after.st_ino, before.st_ino); // not replaced
        EXPECT_EQ(readFile(backup), "older");
    }
}

TEST_F(CodexConfigTest, SwitchIsTurnedOnAfterBackup) {
    const std::string original = "model = \"o3\" # my model\n\n[features]\ncodex_hooks = false\n";
    writeFile(config, original);
    writeFile(backup, "older");
    EXPECT_EQ(CodexFeatureFlag::enable(config), CodexFeatureFlag::Outcome::switchedOn);
    EXPECT_EQ(readFile(config), "model = \"o3\" # my model\n\n[features]\nhooks = true\ncodex_hooks = false\n");
    EXPECT_EQ(readFile(backup), original);
}

TEST_F(CodexConfigTest, BytesThatAreNotUTF8Survive) {
    const std::string original = "name = \"caf\xE9\"\n[features]\nx = 1\n";
    writeFile(config, original);
    CodexFeatureFlag::enable(config);
    EXPECT_EQ(readFile(config), "name = \"caf\xE9\"\n[features]\nhooks = true\nx = 1\n");
    EXPECT_EQ(readFile(backup), original);
}

TEST_F(CodexConfigTest, UnreadableFileIsNeverReplaced) {
    // A folder in the file's place cannot be read, even by root.
    fs::create_directories(config);
    EXPECT_THROW(CodexFeatureFlag::enable(config), std::system_error);
    EXPECT_TRUE(fs::is_directory(config));
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(CodexConfigTest, FileWithoutReadPermissionIsNeverReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    writeFile(config, "model = \"o3\"\n");
    fs::permissions(config, fs::perms::owner_write);
    EXPECT_THROW(CodexFeatureFlag::enable(config), std::system_error);
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(config), "model = \"o3\"\n");
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(CodexConfigTest, WritingKeepsModeAndLinks) {
    fs::path real = home / "dotfiles/codex.toml";
    writeFile(real, "[features]\n");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(real, config);
    CodexFeatureFlag::enable(config);
    ASSERT_TRUE(fs::is_symlink(config));
    EXPECT_EQ(readFile(real), "[features]\nhooks = true\n");
    EXPECT_EQ(permissionBits(real), 0600u);
    EXPECT_EQ(readFile(backup), "[features]\n");
    EXPECT_EQ(permissionBits(backup), 0600u);
}
