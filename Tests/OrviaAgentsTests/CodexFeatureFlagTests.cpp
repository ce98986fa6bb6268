#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "AgentsTestSupport.hpp"
#include "OrviaAgents/CodexFeatureFlag.hpp"

using namespace orvia;
using namespace orvia::testsupport;

TEST(CodexFeatureFlag, Enabling) {
    struct Case {
        const char* name;
        const char* toml;
        const char* expected; // nullptr: unchanged
    };
    const Case cases[] = {
        {"empty", "", "\n[features]\ncodex_hooks = true\n"},
        {"no final line feed", "model = \"o3\"", "model = \"o3\"\n\n[features]\ncodex_hooks = true\n"},
        {"final line feed", "model = \"o3\"\n", "model = \"o3\"\n\n[features]\ncodex_hooks = true\n"},
        {"table without switch", "[features]\nfoo = 1\n", "[features]\ncodex_hooks = true\nfoo = 1\n"},
        {"switch off", "a = 1\n[features]\ncodex_hooks = false\nb = 2\n", "a = 1\n[features]\ncodex_hooks = true\nb = 2\n"},
        {"switch off, indented, commented", "[features]\n  codex_hooks = false # later\n", "[features]\ncodex_hooks = true\n"},
        {"switch without value", "[features]\ncodex_hooks =\n", "[features]\ncodex_hooks = true\n"},
        {"bare switch key", "[features]\ncodex_hooks\n", "[features]\ncodex_hooks = true\n"},
        {"on, no blanks", "[features]\ncodex_hooks=true\n", nullptr},
        {"on, commented", "[features]\ncodex_hooks = true # hooks\n", nullptr},
        {"on, indented header", "  [features]\n\tcodex_hooks = true\n", nullptr},
        {"switch under another table", "[profiles.x]\ncodex_hooks = true\n",
         "[profiles.x]\ncodex_hooks = true\n\n[features]\ncodex_hooks = true\n"},
        {"switch after the table ended", "[features]\nx = 1\n[other]\ncodex_hooks = false\n",
         "[features]\ncodex_hooks = true\nx = 1\n[other]\ncodex_hooks = false\n"},
        {"header last, no line feed", "a = 1\n[features]", "a = 1\n[features]\ncodex_hooks = true"},
        {"later header wins", "[features]\nx = 1\n[tools]\n[features]\ny = 2",
         "[features]\nx = 1\n[tools]\n[features]\ncodex_hooks = true\ny = 2"},
        {"commented-out switch", "[features]\n# codex_hooks = true\n", "[features]\ncodex_hooks = true\n# codex_hooks = true\n"},
        // A key that merely begins with the switch's name is another key.
        {"longer key", "[features]\ncodex_hooks_timeout = 5\n", "[features]\ncodex_hooks = true\ncodex_hooks_timeout = 5\n"},
        {"longer key holding true", "[features]\ncodex_hooksy = true\n", "[features]\ncodex_hooks = true\ncodex_hooksy = true\n"},
        // Every form of the header is found, so no second table is appended.
        {"header with comment", "[features] # flags\nfoo = 1\n", "[features] # flags\ncodex_hooks = true\nfoo = 1\n"},
        {"header with blanks after", "[features]  \t\nfoo = 1\n", "[features]  \t\ncodex_hooks = true\nfoo = 1\n"},
        {"header with blanks inside", "[ features ]\ncodex_hooks = false\n", "[ features ]\ncodex_hooks = true\n"},
        {"header with comment, switch on", "[features]#x\ncodex_hooks = true\n", nullptr},
        {"other table with the prefix", "[features.extra]\ncodex_hooks = true\n",
         "[features.extra]\ncodex_hooks = true\n\n[features]\ncodex_hooks = true\n"},
        {"windows line ends, on", "[features]\r\ncodex_hooks = true\r\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexFeatureFlag::enabling(c.toml), c.expected ? c.expected : c.toml);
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
    CodexFeatureFlag::enable(config);
    EXPECT_EQ(readFile(config), "\n[features]\ncodex_hooks = true\n");
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(CodexConfigTest, SwitchAlreadyOnWritesNothing) {
    writeFile(config, "# mine\n[features]\ncodex_hooks=true\n");
    writeFile(backup, "older");
    struct stat before {}, after {};
    ::stat(config.c_str(), &before);
    CodexFeatureFlag::enable(config);
    ::stat(config.c_str(), &after);
    EXPECT_EQ(readFile(config), "# mine\n[features]\ncodex_hooks=true\n");
    EXPECT_EQ(after.st_ino, before.st_ino); // not replaced
    EXPECT_EQ(readFile(backup), "older");
}

TEST_F(CodexConfigTest, SwitchOffIsTurnedOnAfterBackup) {
    const std::string original = "model = \"o3\" # my model\n\n[features]\ncodex_hooks = false\n";
    writeFile(config, original);
    writeFile(backup, "older");
    CodexFeatureFlag::enable(config);
    EXPECT_EQ(readFile(config), "model = \"o3\" # my model\n\n[features]\ncodex_hooks = true\n");
    EXPECT_EQ(readFile(backup), original);
}

TEST_F(CodexConfigTest, BytesThatAreNotUTF8Survive) {
    const std::string original = "name = \"caf\xE9\"\n[features]\nx = 1\n";
    writeFile(config, original);
    CodexFeatureFlag::enable(config);
    EXPECT_EQ(readFile(config), "name = \"caf\xE9\"\n[features]\ncodex_hooks = true\nx = 1\n");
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
    EXPECT_EQ(readFile(real), "[features]\ncodex_hooks = true\n");
    EXPECT_EQ(permissionBits(real), 0600u);
    EXPECT_EQ(readFile(backup), "[features]\n");
    EXPECT_EQ(permissionBits(backup), 0600u);
}
