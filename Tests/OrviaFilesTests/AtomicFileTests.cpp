#include <gtest/gtest.h>

#include <sys/stat.h>

#include "FilesTestSupport.hpp"
#include "OrviaFiles/AtomicFile.hpp"

using namespace orvia;
using namespace orvia::testing;

TEST(AtomicFile, NewFileGetsTheUsualMode) {
    TemporaryDirectory home;
    {
        ScopedUmask umask(022);
        AtomicFile::write(home.path() / "new.json", "{}");
    }
    EXPECT_EQ(readFile(home.path() / "new.json"), "{}");
    EXPECT_EQ(permissionBits(home.path() / "new.json"), 0644u);
    EXPECT_EQ(namesIn(home.path()), std::vector<std::string>{"new.json"});
}

TEST(AtomicFile, ReplacingKeepsTheMode) {
    TemporaryDirectory home;
    const fs::path file = home.path() / "f";
    for (mode_t mode : {0600u, 0640u, 0755u}) {
        SCOPED_TRACE(mode);
        writeFile(file, "old");
        ::chmod(file.c_str(), mode);
        AtomicFile::write(file, "new");
        EXPECT_EQ(readFile(file), "new");
        EXPECT_EQ(permissionBits(file), mode);
    }
    EXPECT_EQ(namesIn(home.path()), std::vector<std::string>{"f"});
}

// A file holding a secret ends with exactly the asked mode, whatever the
// umask and whatever mode the file had before.
TEST(AtomicFile, ForcedModeHoldsWhateverTheUmaskAndTheOldMode) {
    TemporaryDirectory home;
    const fs::path file = home.path() / "secret.json";
    struct Case {
        mode_t umask;
        std::optional<mode_t> oldMode;
        mode_t forced;
    };
    const Case cases[] = {
        {0, std::nullopt, 0600}, {022, std::nullopt, 0600}, {0277, std::nullopt, 0600}, {022, 0644, 0600},
        {077, 0666, 0600},       {0, 0600, 0640},           {0777, 0600, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "umask " << std::oct << c.umask << " forced " << c.forced);
        fs::remove(file);
        if (c.oldMode) {
            writeFile(file, "old");
            ::chmod(file.c_str(), *c.oldMode);
        }
        ScopedUmask umask(c.umask);
        AtomicFile::write(file, "token", c.forced);
        EXPECT_EQ(permissionBits(file), c.forced);
        EXPECT_EQ(readFile(file), "token");
        EXPECT_EQ(namesIn(home.path()), std::vector<std::string>{"secret.json"});
    }
}

TEST(AtomicFile, WritesThroughLinks) {
    TemporaryDirectory home;
    writeFile(home.path() / "real/target", "old");
    fs::create_symlink("real/target", home.path() / "relative");
    fs::create_symlink(home.path() / "relative", home.path() / "chain");
    AtomicFile::write(home.path() / "chain", "new");
    EXPECT_TRUE(fs::is_symlink(home.path() / "chain"));
    EXPECT_TRUE(fs::is_symlink(home.path() / "relative"));
    EXPECT_EQ(readFile(home.path() / "real/target"), "new");

    // A dangling link gets the file it names.
    fs::create_symlink("real/later", home.path() / "dangling");
    AtomicFile::write(home.path() / "dangling", "made", 0600);
    EXPECT_TRUE(fs::is_symlink(home.path() / "dangling"));
    EXPECT_EQ(readFile(home.path() / "real/later"), "made");
    EXPECT_EQ(permissionBits(home.path() / "real/later"), 0600u);
}

// The service's own files: a link in the file's place is replaced by the new
// file, and what it pointed to stays as it was, a dangling one's name unmade.
TEST(AtomicFile, ReplacesALinkWhenAskedRatherThanWritingThroughIt) {
    TemporaryDirectory home;
    writeFile(home.path() / "real/target", "old");
    fs::create_symlink(home.path() / "real/target", home.path() / "linked");
    fs::create_symlink(home.path() / "real/later", home.path() / "dangling");
    for (const char* name : {"linked", "dangling"}) {
        SCOPED_TRACE(name);
        AtomicFile::write(home.path() / name, "new", 0600, AtomicFile::AtLink::replace);
        EXPECT_FALSE(fs::is_symlink(home.path() / name));
        EXPECT_EQ(readFile(home.path() / name), "new");
        EXPECT_EQ(permissionBits(home.path() / name), 0600u);
    }
    EXPECT_EQ(readFile(home.path() / "real/target"), "old");
    EXPECT_FALSE(fs::exists(home.path() / "real/later"));
}

TEST(AtomicFile, FailureLeavesNoTrace) {
    TemporaryDirectory home;
    EXPECT_THROW(AtomicFile::write(home.path() / "missing/f", "x"), std::system_error);
    fs::create_directories(home.path() / "dir");
    EXPECT_THROW(AtomicFile::write(home.path() / "dir", "x"), std::system_error);
    EXPECT_THROW(AtomicFile::write(home.path() / "dir", "x", 0600), std::system_error);
    EXPECT_EQ(namesIn(home.path()), std::vector<std::string>{"dir"});
    fs::create_symlink("loop", home.path() / "loop");
    EXPECT_THROW(AtomicFile::write(home.path() / "loop", "x"), std::system_error);
}
