/*
 * Tests CodexFeatureFlag, which ensures a hooks switch is on under the features table of a TOML
 * config. enabling maps config text to an Edit made of the resulting text, an Outcome and a detail
 * message. The table below checks it against many layouts, including text the parser must refuse.
 * enable applies the same decision to a file under a temporary home. It writes only on switchedOn,
 * after copying the old text to a backup beside it, and leaves the file and backup untouched on
 * every other outcome or read failure.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "AgentsTestSupport.hpp"
#include "OrviaAgents/CodexFeatureFlag.hpp"
#include "OrviaAgents/HookFileError.hpp"

using namespace orvia;
using namespace orvia::testsupport;

// There are five outcomes. switchedOn returns edited text. alreadyOn keeps the text. keptOff keeps
// it and reports the false line found. leftToUser gives an instruction because no one-line edit
// works. notTOML means the text does not parse.
TEST(CodexFeatureFlag, Enabling) {
    using enum CodexFeatureFlag::Outcome;
    const std::string underHeader = "add the line hooks = true under its [features] header";
    const std::string notATable = "make features a table that holds the line hooks = true";
    struct Case {
        const char* name;
        std::string toml;
        std::optional<std::string> expected; // absent: unchanged
        // The defaults let plain switchedOn cases give only a name, input and result. The detail
        // stays empty unless the case states one.
        CodexFeatureFlag::Outcome outcome = switchedOn;
        std::string detail = "";
    };
    // When no features table exists, a blank line, a header and the switch are appended, even to
    // empty text. Inserted lines follow the file's line ends: CRLF stays CRLF, and a trailing
    // header with no line feed still ends without one. The switch goes right after the header, or
    // before the first dotted features key, always written unquoted. A switch with another value
    // has just that value replaced. Under a header, the older name is renamed in place, or dropped
    // when a true switch sits beside it.
    const Case cases[] = {
        // A table of its own at the end when there is none.
        {"empty", "", "\n[features]\nhooks = true\n"},
        {"no final line feed", "model = \"o3\"", "model = \"o3\"\n\n[features]\nhooks = true\n"},
        {"final line feed", "model = \"o3\"\n", "model = \"o3\"\n\n[features]\nhooks = true\n"},
        {"switch under another table", "[profiles.x]\nhooks = false\n",
         "[profiles.x]\nhooks = false\n\n[features]\nhooks = true\n"},
        {"header inside a multi-line string", "notes = \"\"\"\n[features]\n\"\"\"\n",
         "notes = \"\"\"\n[features]\n\"\"\"\n\n[features]\nhooks = true\n"},
        {"header inside a literal multi-line string", "notes = '''\n[features]\nhooks = false\n'''",
         "notes = '''\n[features]\nhooks = false\n'''\n\n[features]\nhooks = true\n"},
        // Only the headers of its sub-tables declare it: it may still get its own.
        {"sub-table only", "[features.extra]\nhooks = false\n",
         "[features.extra]\nhooks = false\n\n[features]\nhooks = true\n"},
        {"a float that is not a number", "x = nan\n", "x = nan\n\n[features]\nhooks = true\n"},

        // A line after the header.
        {"table without switch", "[features]\nfoo = 1\n", "[features]\nhooks = true\nfoo = 1\n"},
        {"header last, no line feed", "a = 1\n[features]", "a = 1\n[features]\nhooks = true"},
        {"header with comment", "[features] # flags\nfoo = 1\n", "[features] # flags\nhooks = true\nfoo = 1\n"},
        {"header with blanks", "  [ features ]  \t\nfoo = 1\n", "  [ features ]  \t\nhooks = true\nfoo = 1\n"},
        {"quoted header", "[\"features\"]\nfoo = 1\n", "[\"features\"]\nhooks = true\nfoo = 1\n"},
        {"commented-out switch", "[features]\n# hooks = false\n", "[features]\nhooks = true\n# hooks = false\n"},
        {"longer key", "[features]\nhooks_timeout = 5\n", "[features]\nhooks = true\nhooks_timeout = 5\n"},
        {"multi-line array with a line like a header", "[features]\nm = [\n[1, 2],\n]\n[tools]\n",
         "[features]\nhooks = true\nm = [\n[1, 2],\n]\n[tools]\n"},
        {"windows line ends", "[features]\r\nfoo = 1\r\n", "[features]\r\nhooks = true\r\nfoo = 1\r\n"},

        // A dotted line where dotted keys declare the table.
        {"dotted keys", "model = 1\nfeatures.other = 1\n[tools]\nx = 2\n",
         "model = 1\nfeatures.hooks = true\nfeatures.other = 1\n[tools]\nx = 2\n"},
        {"quoted dotted keys", "  \"features\" . other = 1\n", "features.hooks = true\n  \"features\" . other = 1\n"},

        // A switch holding something else gets true in its place.
        {"switch with a number", "a = 1\n[features]\n  hooks = 1 # later\nb = 2\n",
         "a = 1\n[features]\n  hooks = true # later\nb = 2\n"},
        {"switch with text, after other text", "features = { name = \"é\", hooks = \"on\" }\n",
         "features = { name = \"é\", hooks = true }\n"},
        {"switch after a byte-order mark", "\xEF\xBB\xBF" "features.hooks = 0\n", "\xEF\xBB\xBF" "features.hooks = true\n"},

        // The older name is renamed where it stands.
        {"older name on", "[features]\ncodex_hooks = true\n", "[features]\nhooks = true\n"},
        {"older name on, dotted and commented", "features.codex_hooks = true # ours\n", "features.hooks = true # ours\n"},
        {"older name on, quoted", "[features]\n\"codex_hooks\"=true\nx = 1\n", "[features]\n\"hooks\"=true\nx = 1\n"},
        {"older name on, inline", "features = { x = 1, codex_hooks = true }\n", "features = { x = 1, hooks = true }\n"},
        {"older name beside the switch", "[features]\ncodex_hooks = true\nhooks = true\n", "[features]\nhooks = true\n"},
        {"older name beside the switch, inline", "features = { codex_hooks = true, hooks = true }\n", std::nullopt,
         alreadyOn},
        {"older name off beside the switch on", "[features]\ncodex_hooks = false\nhooks = true\n", std::nullopt, alreadyOn},

        // On already.
        {"on", "[features]\nhooks=true # mine\n", std::nullopt, alreadyOn},
        {"on, quoted key", "[features]\n'hooks' = true\n", std::nullopt, alreadyOn},
        {"on, after a multi-line array", "[features]\nm = [\n[1, 2],\n]\nhooks = true\n", std::nullopt, alreadyOn},
        {"on, windows line ends", "[features]\r\nhooks = true\r\n", std::nullopt, alreadyOn},

        // Hooks run unless the user says otherwise: "false" is their own choice, in any form.
        {"off", "a = 1\n[features]\n  hooks=false # not now\nb = 2\n", std::nullopt, keptOff, "hooks = false"},
        {"off, dotted", "features.hooks = false\n", std::nullopt, keptOff, "hooks = false"},
        {"off, inline", "features = { hooks = false }\n", std::nullopt, keptOff, "hooks = false"},
        {"off, quoted key and header", "[ \"features\" ]\n\"hooks\" = false\n", std::nullopt, keptOff, "hooks = false"},
        {"off beside the older name on", "[features]\ncodex_hooks = true\nhooks = false\n", std::nullopt, keptOff,
         "hooks = false"},
        {"older name off", "[features]\ncodex_hooks = false\n", std::nullopt, keptOff, "codex_hooks = false"},

        // No one-line edit holds: the user is told what to add.
        {"inline table", "features = { other = 1 }\n", std::nullopt, leftToUser,
         "add hooks = true inside the braces of features = { … }"},
        {"array of tables", "[[features]]\nx = 1\n", std::nullopt, leftToUser, notATable},
        {"not a table", "features = 1\n", std::nullopt, leftToUser, notATable},
        {"switch that is a table", "[features]\nhooks.x = false\n", std::nullopt, leftToUser, underHeader},
        {"older name spelt with an escape", "[features]\n\"codex_h\\u006Foks\" = true\n", std::nullopt, leftToUser,
         underHeader},

        // Not TOML: Codex refuses it too.
        {"switch without value", "[features]\nhooks =\n", std::nullopt, notTOML},
        {"bare switch key", "[features]\nhooks\n", std::nullopt, notTOML},
        {"table declared twice", "[features]\nx = 1\n[tools]\n[features]\ny = 2", std::nullopt, notTOML},
        {"dotted keys and a header", "features.x = 1\n[features]\n", std::nullopt, notTOML},
        {"bytes that are not UTF-8", "name = \"caf\xE9\"\n", std::nullopt, notTOML},
        // Texts the TOML library mishandles instead of refusing: never handed to it.
        {"combining mark after a value", "a=1\u0301", std::nullopt, notTOML},
        {"control character as a header key", "[\x01]", std::nullopt, notTOML},
        {"colon as a header key", "[:]", std::nullopt, notTOML},
        {"equals sign as a header key", "[=]", std::nullopt, notTOML},
        {"hash as a header key", "[#]", std::nullopt, notTOML},
        {"dot as a header key", "[.]", std::nullopt, notTOML},
        {"equals sign as an array-of-tables key", "[[=]]", std::nullopt, notTOML},
        {"bad header after a valid table", "[features]\nx = 1\n\n[ =]\n", std::nullopt, notTOML},

        // Text outside ASCII and brackets inside strings and comments are TOML.
        {"letters of any script in strings and comments",
         "name = \"caf\u00e9 e\u0301\" # \u2615\n[\"\u65e5\u672c\"]\nx = '\U0001F600'\n",
         "name = \"caf\u00e9 e\u0301\" # \u2615\n[\"\u65e5\u672c\"]\nx = '\U0001F600'\n\n[features]\nhooks = true\n"},
        {"header-like lines in a multi-line string and an array",
         "notes = \"\"\"\n[=]\n\"\"\"\nrows = [\n  [1],\n]\n[features]\n",
         "notes = \"\"\"\n[=]\n\"\"\"\nrows = [\n  [1],\n]\n[features]\nhooks = true\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected text defaults to the input, so every unchanged case checks that enabling
        // returns the text byte for byte.
        const CodexFeatureFlag::Edit expected{c.expected.value_or(c.toml), c.outcome, c.detail};
        EXPECT_EQ(CodexFeatureFlag::enabling(c.toml), expected);
    }
}

namespace {

// Members are initialized in declaration order, so home must come before config and backup, which
// are built from it. SetUp creates only the folder, leaving each test to decide whether the file
// exists.
class CodexConfigTest : public ::testing::Test {
protected:
    TemporaryHome home;
    fs::path config = home / ".codex/config.toml";
    fs::path backup = home / ".codex/config.toml.orvia-backup";

    void SetUp() override { fs::create_directories(config.parent_path()); }
};

TEST_F(CodexConfigTest, MissingFileIsCreatedWithoutBackup) {
    // With no file, enable writes the same text that enabling gives for empty input. It makes no
    // backup because there was nothing to keep.
    EXPECT_EQ(CodexFeatureFlag::enable(config).outcome, CodexFeatureFlag::Outcome::switchedOn);
    EXPECT_EQ(readFile(config), "\n[features]\nhooks = true\n");
    EXPECT_FALSE(fs::exists(backup));
}

// For alreadyOn, keptOff and leftToUser nothing is written. The unchanged inode also rules out
// writing a copy and renaming it over the file, and an existing backup must keep its older
// content.
TEST_F(CodexConfigTest, SwitchOnKeptOffOrLeftToTheUserWritesNothing) {
    const std::pair<const char*, CodexFeatureFlag::Outcome> cases[] = {
        {"# mine\n[features]\nhooks=true\n", CodexFeatureFlag::Outcome::alreadyOn},
        {"# mine\n[features]\nhooks = false\n", CodexFeatureFlag::Outcome::keptOff},
        {"# mine\nfeatures = { x = 1 }\n", CodexFeatureFlag::Outcome::leftToUser},
    };
    for (const auto& [text, outcome] : cases) {
        SCOPED_TRACE(text);
        writeFile(config, text);
        writeFile(backup, "older");
        struct stat before {}, after {};
        ::stat(config.c_str(), &before);
        EXPECT_EQ(CodexFeatureFlag::enable(config).outcome, outcome);
        ::stat(config.c_str(), &after);
        EXPECT_EQ(readFile(config), text);
        EXPECT_EQ(after.st_ino, before.st_ino); // not replaced
        EXPECT_EQ(readFile(backup), "older");
    }
}

TEST_F(CodexConfigTest, SwitchIsTurnedOnAfterBackup) {
    // The switch comes on by renaming the older key in place, keeping both comments. The backup
    // then holds the exact pre-edit text, replacing "older".
    const std::string original = "model = \"o3\" # my model\n\n[features]\ncodex_hooks = true # by an older install\n";
    writeFile(config, original);
    writeFile(backup, "older");
    EXPECT_EQ(CodexFeatureFlag::enable(config).outcome, CodexFeatureFlag::Outcome::switchedOn);
    EXPECT_EQ(readFile(config), "model = \"o3\" # my model\n\n[features]\nhooks = true # by an older install\n");
    EXPECT_EQ(readFile(backup), original);
}

TEST_F(CodexConfigTest, AFileThatIsNotTOMLIsLeftUntouched) {
    // Each text is one that enabling reports as notTOML. enable throws HookFileError with a
    // message naming the path, leaves the content as it was, and creates no backup.
    for (const std::string original : {"name = \"caf\xE9\"\n[features]\nx = 1\n", "a=1\u0301", "[\x01]", "[:]",
                                       "[=]", "[#]", "[.]", "[[=]]"}) {
        SCOPED_TRACE(original);
        writeFile(config, original);
        try {
            CodexFeatureFlag::enable(config);
            ADD_FAILURE() << "no error";
        } catch (const HookFileError& error) {
            EXPECT_EQ(error.kind(), HookFileError::Case::notTOML);
            EXPECT_EQ(std::string(error.what()),
                      config.string() + " isn't valid TOML; fix it and try again (Orvia left it untouched)");
        }
        EXPECT_EQ(readFile(config), original);
        EXPECT_FALSE(fs::exists(backup));
    }
}

TEST_F(CodexConfigTest, UnreadableFileIsNeverReplaced) {
    // A folder in the file's place cannot be read, even by root.
    fs::create_directories(config);
    // Reading fails with std::system_error before any decision is made, so the folder stays and no
    // backup appears.
    EXPECT_THROW(CodexFeatureFlag::enable(config), std::system_error);
    EXPECT_TRUE(fs::is_directory(config));
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(CodexConfigTest, FileWithoutReadPermissionIsNeverReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    writeFile(config, "model = \"o3\"\n");
    fs::permissions(config, fs::perms::owner_write);
    EXPECT_THROW(CodexFeatureFlag::enable(config), std::system_error);
    // Read permission is restored first, because the test itself must read the file to check that
    // it was not changed.
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(config), "model = \"o3\"\n");
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(CodexConfigTest, WritingKeepsModeAndLinks) {
    // config is a symlink to a 0600 file elsewhere. enable must write through the link instead of
    // replacing it. The backup gets the pre-edit text and the same 0600 mode.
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

} // namespace
