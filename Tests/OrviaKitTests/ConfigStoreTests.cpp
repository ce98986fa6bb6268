#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <set>
#include <system_error>
#include <vector>

#include "OrviaKit/ConfigStore.hpp"
#include "OrviaKit/UntrustedFileError.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/FifoGuard.hpp"

using namespace orvia;
using orvia::testing::makeFifo;
using orvia::testing::permissionBits;
using orvia::testing::ScopedUmask;
using orvia::testing::TemporaryDirectory;
using orvia::testing::withoutWaitingOn;
namespace fs = std::filesystem;

namespace {

class ConfigStoreTest : public ::testing::Test {
protected:
    TemporaryDirectory directory;
    fs::path file = directory.path() / "config.json";
    fs::path backup = directory.path() / "config.json.orvia-backup";

    void write(const fs::path& path, const std::string& text, mode_t mode = 0600) {
        std::ofstream(path, std::ios::binary) << text;
        fs::permissions(path, static_cast<fs::perms>(mode));
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    /// Every entry of the directory, to catch temporary files left behind.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory.path())) names.insert(entry.path().filename());
        return names;
    }

    static OrviaConfig telegramOnly() {
        OrviaConfig config;
        config.remote.telegram.enabled = true;
        config.remote.telegram.botToken = "123:secret";
        return config;
    }
};

TEST_F(ConfigStoreTest, LoadMergesTheFileOverTheDefaults) {
    struct Case {
        const char* name;
        const char* text;
        OrviaConfig expected;
    };
    OrviaConfig lowFloor;
    lowFloor.policy.batteryFloorPercent = 2; // not sanitised on load
    OrviaConfig quiet;
    quiet.localNotifications = false;
    quiet.remote.notifyWhen = RemoteSettings::NotifyWhen::never;
    quiet.remote.ntfy.topic = "abc";
    OrviaConfig withChat = telegramOnly();
    withChat.remote.telegram.chatID = 99;
    OrviaConfig emptyServer;
    emptyServer.remote.ntfy.server = "";

    const Case cases[] = {
        {"empty object", "{}", OrviaConfig{}},
        {"telegram only", R"({"remote":{"telegram":{"enabled":true,"botToken":"123:secret"}}})", telegramOnly()},
        {"chat id", R"({"remote":{"telegram":{"enabled":true,"botToken":"123:secret","chatID":99}}})", withChat},
        {"null chat id", R"({"remote":{"telegram":{"enabled":true,"botToken":"123:secret","chatID":null}}})",
         telegramOnly()},
        {"policy value out of range", R"({"policy":{"batteryFloorPercent":2}})", lowFloor},
        {"several levels", R"({"localNotifications":false,"remote":{"notifyWhen":"never","ntfy":{"topic":"abc"}}})",
         quiet},
        {"unknown keys", R"({"future":1,"remote":{"ntfy":{"server":"","x":[1]},"y":{}}})", emptyServer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(file, c.text);
        EXPECT_EQ(ConfigStore::load(file), c.expected);
    }
    EXPECT_FALSE(telegramOnly().remote.telegram.isConfigured());
}

TEST_F(ConfigStoreTest, LoadGivesAllDefaultsForAnythingItCannotUse) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"not JSON", "telegram = yes"},
        {"cut short", R"({"remote":{"telegram":{"enabled":true)"},
        {"top-level array", "[]"},
        {"top-level number", "7"},
        {"unknown notifyWhen", R"({"policy":{"enabled":false},"remote":{"notifyWhen":"sometimes"}})"},
        {"string for a number", R"({"policy":{"enabled":false},"remote":{"deliverBeforeSleep":"15"}})"},
        {"null for a required key", R"({"policy":{"enabled":false},"remote":{"telegram":{"enabled":null}}})"},
        {"null for a record", R"({"policy":null})"},
        {"fractional chat id", R"({"remote":{"telegram":{"chatID":1.5}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(file, c.text);
        EXPECT_EQ(ConfigStore::load(file), OrviaConfig{});
    }
}

TEST_F(ConfigStoreTest, LoadWithoutAReadableFileGivesDefaults) {
    EXPECT_EQ(ConfigStore::load(file), OrviaConfig{});
    EXPECT_EQ(ConfigStore::load(directory.path()), OrviaConfig{});
    EXPECT_EQ(entries(), std::set<std::string>{});
}

// A FIFO where the file should be gives the defaults at once, with nobody
// writing to it or with a writer that sends a valid document; a save then
// puts a real file in its place.
TEST_F(ConfigStoreTest, AFifoInTheFilesPlaceIsNeverWaitedOn) {
    makeFifo(file);
    EXPECT_EQ(withoutWaitingOn(file, [&] { return ConfigStore::load(file); }), OrviaConfig{});

    int writer = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string document = R"({"localNotifications":false})";
    ASSERT_EQ(::write(writer, document.data(), document.size()), static_cast<ssize_t>(document.size()));
    EXPECT_EQ(withoutWaitingOn(file, [&] { return ConfigStore::load(file); }), OrviaConfig{});
    ::close(writer);

    withoutWaitingOn(file, [&] { ConfigStore::save(telegramOnly(), file); });
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(ConfigStore::load(file), telegramOnly());
    EXPECT_EQ(permissionBits(file), 0600u);
    EXPECT_EQ(entries(), std::set<std::string>{"config.json"});
}

TEST_F(ConfigStoreTest, SaveThenLoadGivesTheSameRecord) {
    OrviaConfig config = telegramOnly();
    config.remote.telegram.chatID = -1001234567890;
    config.remote.telegram.botUsername = "orvia_bot";
    config.remote.ntfy = NtfySettings{.enabled = true, .server = "https://ntfy.example.org/base", .topic = "t"};
    config.remote.notifyWhen = RemoteSettings::NotifyWhen::always;
    config.remote.approvalTimeout = 120.5;
    config.policy.maxThermal = ThermalLevel::critical;
    config.localNotifications = false;

    ConfigStore::save(config, file);
    EXPECT_EQ(ConfigStore::load(file), config);

    std::string text = read(file);
    EXPECT_EQ(text, OrviaJSON::encode(toJSON(config), true));
    EXPECT_NE(text.find("\"server\": \"https://ntfy.example.org/base\""), std::string::npos) << text;
    auto localNotifications = text.find("\"localNotifications\"");
    auto policy = text.find("\"policy\"");
    auto remote = text.find("\"remote\"");
    EXPECT_LT(localNotifications, policy);
    EXPECT_LT(policy, remote);
}

TEST_F(ConfigStoreTest, SaveLeavesOutAbsentTelegramFields) {
    ConfigStore::save(OrviaConfig{}, file);
    std::string text = read(file);
    EXPECT_EQ(text.find("chatID"), std::string::npos);
    EXPECT_EQ(text.find("botUsername"), std::string::npos);
}

TEST_F(ConfigStoreTest, SavedFileIsOwnerOnlyWhateverTheUmask) {
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        ScopedUmask umask(mask);
        fs::remove(file);
        ConfigStore::save(telegramOnly(), file);
        EXPECT_EQ(permissionBits(file), 0600u);
        // Another mode that is still the owner's alone: others' reading is refused.
        write(file, "{}", 0700);
        ConfigStore::save(telegramOnly(), file);
        EXPECT_EQ(permissionBits(file), 0600u);
        EXPECT_EQ(entries(), std::set<std::string>{"config.json"});
    }
}

TEST_F(ConfigStoreTest, SaveFailsWithoutTheFolderAndNamesNoSecret) {
    fs::path missing = directory.path() / "absent" / "config.json";
    try {
        ConfigStore::save(telegramOnly(), missing);
        ADD_FAILURE() << "expected a failure";
    } catch (const std::system_error& error) {
        EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST_F(ConfigStoreTest, SaveOverAnUndecodableFileKeepsItAsABackup) {
    const std::string original =
        R"({"remote":{"notifyWhen":"sometimes","telegram":{"enabled":true,"botToken":"123:secret","chatID":5}}})";
    write(file, original, 0600);
    ASSERT_EQ(ConfigStore::load(file), OrviaConfig{});

    OrviaConfig changed;
    changed.localNotifications = false;
    ConfigStore::save(changed, file);
    EXPECT_EQ(ConfigStore::load(file), changed);
    EXPECT_EQ(read(backup), original);
    // The backup holds the bot token too.
    EXPECT_EQ(permissionBits(backup), 0600u);

    // Once the file decodes again, later saves leave that backup alone.
    ConfigStore::save(OrviaConfig{}, file);
    EXPECT_EQ(read(backup), original);
    EXPECT_EQ(entries(), (std::set<std::string>{"config.json", "config.json.orvia-backup"}));
}

TEST_F(ConfigStoreTest, SaveMakesNoBackupWhenNothingWouldBeLost) {
    struct Case {
        const char* name;
        std::optional<std::string> existing;
    };
    const Case cases[] = {
        {"no file", std::nullopt},
        {"empty file", ""},
        {"decodable file", R"({"localNotifications":false,"unknown":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        if (c.existing) write(file, *c.existing);
        ConfigStore::save(OrviaConfig{}, file);
        EXPECT_FALSE(fs::exists(backup));
        EXPECT_EQ(read(file).find("unknown"), std::string::npos);
    }
}

TEST_F(ConfigStoreTest, ABackupThatCannotBeWrittenStopsTheSave) {
    const std::string original = R"({"policy":"broken","remote":{"telegram":{"botToken":"123:secret"}}})";
    write(file, original);
    fs::create_directory(backup); // a rename cannot replace a directory with a file
    EXPECT_THROW(ConfigStore::save(OrviaConfig{}, file), std::system_error);
    EXPECT_EQ(read(file), original);
}

// What the service tells the user of a file it could not use; a missing file
// is no problem, and nothing of the file's content is quoted.
TEST_F(ConfigStoreTest, LoadExplainedSaysWhyTheDefaultsStandIn) {
    EXPECT_EQ(ConfigStore::loadExplained(file).problem, std::nullopt);
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::string> why;
    };
    const Case cases[] = {
        {"valid", R"({"localNotifications":false})", std::nullopt},
        {"not JSON", R"({"remote":{"telegram":{"botToken":"123:secret")",
         "is not a valid configuration (The given data was not valid JSON (at byte 47).)"},
        {"wrong type", R"({"remote":{"deliverBeforeSleep":"15"}})", "is not a valid configuration (expected a number)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(file, c.text);
        const auto loaded = ConfigStore::loadExplained(file);
        EXPECT_EQ(loaded.config, ConfigStore::load(file));
        if (c.why) EXPECT_EQ(loaded.problem, file.string() + " " + *c.why + "; the defaults are in force");
        else EXPECT_EQ(loaded.problem, std::nullopt);
    }
}

// A file that is there but cannot be judged or read is refused as one the
// trust rule refuses, named with what to run; only a missing file is none.
TEST_F(ConfigStoreTest, AFileThatCannotBeJudgedOrReadIsRefusedWithWhatToRun) {
    EXPECT_EQ(ConfigStore::refusal(file), std::nullopt);
    EXPECT_EQ(ConfigStore::refusal(directory.path() / "missing" / "config.json"), std::nullopt);

    const fs::path fifo = directory.path() / "fifo" / "config.json";
    makeFifo(fifo);
    const fs::path folder = directory.path() / "folder" / "config.json";
    fs::create_directories(folder);
    // One the trust rule passes: only the open finds what it is.
    fs::permissions(folder, fs::perms(0700));
    const fs::path closedFolder = directory.path() / "closed";
    const fs::path closed = closedFolder / "config.json";
    fs::create_directory(closedFolder);
    write(closed, R"({"localNotifications":false})", 0644);
    fs::permissions(closedFolder, fs::perms(0611));
    struct Case {
        const char* name;
        fs::path file;
        std::string why; // after "will not use <file>: "
    };
    std::vector<Case> cases{
        {"a FIFO in its place", fifo, "it is not a regular file; run `rm " + fifo.string() + "`"},
        {"a folder in its place", folder, "a folder is in its place; run `rm -r " + folder.string() + "`"},
    };
    // Root searches any folder.
    if (::geteuid() != 0)
        cases.push_back({"a folder the user cannot search", closed,
                         "Permission denied: its folder is closed to the service; run `chmod u+rwx " +
                             closedFolder.string() + "`"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = withoutWaitingOn(c.file, [&] { return ConfigStore::loadExplained(c.file); });
        const std::string refusal = "will not use " + c.file.string() + ": " + c.why;
        EXPECT_EQ(loaded.refusal, refusal);
        EXPECT_EQ(loaded.problem, refusal + "; the defaults are in force");
        EXPECT_EQ(loaded.config, OrviaConfig{});
        EXPECT_EQ(withoutWaitingOn(c.file, [&] { return ConfigStore::refusal(c.file); }), refusal);
    }
    fs::permissions(closedFolder, fs::perms(0700));
}

// A file others can change or read, or that a link leads to, is not used,
// whatever it holds and whether or not the user can read it: each says why
// and what to run, the defaults stand in, and a save leaves the file (and
// what a link leads to) as it was.
TEST_F(ConfigStoreTest, ARefusedFileGivesTheDefaultsAndIsNeverSavedOver) {
    const std::string secret = R"({"remote":{"ntfy":{"enabled":true,"topic":"mine"}}})";
    const std::string plain = R"({"localNotifications":false})";
    // A trailing comma: not JSON, the topic still in it.
    const std::string broken = R"({"remote":{"ntfy":{"enabled":true,"topic":"mine"}},})";
    const std::string chmod = "; run `chmod 600 " + file.string() + "`";
    struct Case {
        const char* name;
        const std::string& text;
        mode_t mode;
        bool linked;
        std::optional<std::string> why; // after "will not use <file>: "
        /// What it holds may be known to others.
        bool exposed = false;
    };
    const Case cases[] = {
        {"writable by others", plain, 0666, false, "other users can write to it (mode 666)" + chmod, true},
        {"a secret others can read", secret, 0644, false,
         "it is a file for secrets and other users can read it (mode 644)" + chmod, true},
        {"no secret, others can read", plain, 0644, false,
         "it is a file for secrets and other users can read it (mode 644)" + chmod, true},
        {"not JSON, others can read", broken, 0644, false,
         "it is a file for secrets and other users can read it (mode 644)" + chmod, true},
        {"others can read, the user cannot", secret, 0044, false,
         "it is a file for secrets and other users can read it (mode 044)" + chmod, true},
        {"a file for the owner only that holds no secret", plain, 0600, false, std::nullopt},
        {"a secret for the owner only", secret, 0600, false, std::nullopt},
        {"a link to a file of the user's own", plain, 0600, true, "it is a symbolic link; remove the link"},
    };
    const fs::path target = directory.path() / "elsewhere.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        write(c.linked ? target : file, c.text, c.mode);
        if (c.linked) fs::create_symlink(target, file);
        const auto loaded = ConfigStore::loadExplained(file);
        if (!c.why) {
            EXPECT_EQ(loaded.refusal, std::nullopt);
            EXPECT_NE(loaded.config, OrviaConfig{});
            continue;
        }
        EXPECT_EQ(loaded.refusal, "will not use " + file.string() + ": " + *c.why);
        EXPECT_EQ(loaded.problem, "will not use " + file.string() + ": " + *c.why + "; the defaults are in force");
        EXPECT_EQ(loaded.exposed, c.exposed);
        EXPECT_EQ(loaded.config, OrviaConfig{});
        EXPECT_THROW(ConfigStore::save(telegramOnly(), file), UntrustedFileError);
        fs::permissions(c.linked ? target : file, fs::perms::owner_read, fs::perm_options::add);
        EXPECT_EQ(read(c.linked ? target : file), c.text);
        EXPECT_EQ(fs::is_symlink(file), c.linked);
    }
}

// Another user's file, in the folder or behind a link, is not the user's
// settings, whatever its mode.
TEST_F(ConfigStoreTest, AnotherUsersFileIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: gives a file to another user";
    constexpr uid_t other = 64125;
    const std::string plain = R"({"localNotifications":false})";
    const fs::path theirs = directory.path() / "theirs.json";
    write(theirs, plain, 0600);
    ASSERT_EQ(::chown(theirs.c_str(), other, other), 0);

    fs::copy_file(theirs, file);
    ASSERT_EQ(::chown(file.c_str(), other, other), 0);
    EXPECT_EQ(ConfigStore::loadExplained(file).problem, "will not use " + file.string() +
                                                            ": it belongs to another user (uid 64125); remove it; "
                                                            "the defaults are in force");
    EXPECT_THROW(ConfigStore::save(OrviaConfig{}, file), UntrustedFileError);

    fs::remove(file);
    fs::create_symlink(theirs, file);
    EXPECT_EQ(ConfigStore::loadExplained(file).config, OrviaConfig{});
    EXPECT_THROW(ConfigStore::save(OrviaConfig{}, file), UntrustedFileError);
    EXPECT_EQ(read(theirs), plain);
}

// The service's file is judged with the folders a start judges: the
// configuration home and its orvia folder, each with every folder above. One
// that others may write refuses the file, naming it and what to run; what
// the file holds may be known to others only when they could read the file
// itself: a folder lets them swap the file, never read the user's closed one.
TEST_F(ConfigStoreTest, TheServicesFileIsRefusedWhileAFolderOnItsWayIsOpenToOthers) {
    const fs::path home = directory.path() / "config";
    const fs::path folder = home / "orvia";
    fs::create_directories(folder);
    fs::permissions(home, fs::perms(0700));
    fs::permissions(folder, fs::perms(0700));
    const fs::path held = folder / "config.json";
    write(held, R"({"remote":{"ntfy":{"enabled":true,"topic":"mine"}}})");
    auto remedy = [](const fs::path& at) { return "; run `chmod go-w " + at.string() + "`"; };
    struct Case {
        const char* name;
        fs::path opened;
        mode_t mode;
        std::optional<std::string> why; // after "will not use "
        mode_t fileMode = 0600;
    };
    const Case cases[] = {
        {"its folder", folder, 0777, folder.string() + ": other users can write to it (mode 777)" + remedy(folder)},
        {"its folder, and the file readable by others", folder, 0777,
         folder.string() + ": other users can write to it (mode 777)" + remedy(folder), 0644},
        {"the configuration home", home, 0777, home.string() + ": other users can write to it (mode 777)" + remedy(home)},
        {"a folder above", directory.path(), 0777,
         home.string() + ": other users can write to the folder " + directory.path().string() + " above it (mode 777)" +
             remedy(directory.path())},
        {"a folder above, sticky as /tmp", directory.path(), 01777, std::nullopt},
        {"its folder, readable by others", folder, 0755, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(c.opened, static_cast<fs::perms>(c.mode));
        fs::permissions(held, static_cast<fs::perms>(c.fileMode));
        const auto loaded = ConfigStore::loadExplained(held, home);
        const auto refusal = c.why ? std::optional("will not use " + *c.why) : std::nullopt;
        EXPECT_EQ(loaded.refusal, refusal);
        EXPECT_EQ(ConfigStore::refusal(held, home), refusal);
        EXPECT_EQ(loaded.exposed, c.fileMode != 0600);
        EXPECT_EQ(loaded.config.remote.ntfy.topic, c.why ? "" : "mine");
        fs::permissions(c.opened, fs::perms(0700));
        fs::permissions(held, fs::perms(0600));
    }
    EXPECT_EQ(ConfigStore::loadExplained(held, home).refusal, std::nullopt);
}

} // namespace
