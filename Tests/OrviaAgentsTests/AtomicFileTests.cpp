#include <gtest/gtest.h>

#include <sys/stat.h>

#include "AgentsTestSupport.hpp"
#include "OrviaAgents/AtomicFile.hpp"

using namespace orvia;
using namespace orvia::testsupport;

namespace {

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(AtomicFile, NewFileGetsTheUsualMode) {
    TemporaryHome home;
    mode_t previous = ::umask(022);
    AtomicFile::write(home / "new.json", "{}");
    ::umask(previous);
    EXPECT_EQ(readFile(home / "new.json"), "{}");
    EXPECT_EQ(permissionBits(home / "new.json"), 0644u);
    EXPECT_EQ(namesIn(home.path()), std::vector<std::string>{"new.json"});
}

TEST(AtomicFile, ReplacingKeepsTheMode) {
    TemporaryHome home;
    for (mode_t mode : {0600u, 0640u, 0755u}) {
        SCOPED_TRACE(mode);
        writeFile(home / "f", "old");
        ::chmod((home / "f").c_str(), mode);
        AtomicFile::write(home / "f", "new");
        EXPECT_EQ(readFile(home / "f"), "new");
        EXPECT_EQ(permissionBits(home / "f"), mode);
    }
    EXPECT_EQ(namesIn(home.path()), std::vector<std::string>{"f"});
}

TEST(AtomicFile, WritesThroughLinks) {
    TemporaryHome home;
    writeFile(home / "real/target", "old");
    fs::create_symlink("real/target", home / "relative");
    fs::create_symlink(home / "relative", home / "chain");
    AtomicFile::write(home / "chain", "new");
    EXPECT_TRUE(fs::is_symlink(home / "chain"));
    EXPECT_TRUE(fs::is_symlink(home / "relative"));
    EXPECT_EQ(readFile(home / "real/target"), "new");

    // A dangling link gets the file it names.
    fs::create_symlink("real/later", home / "dangling");
    AtomicFile::write(home / "dangling", "made");
    EXPECT_TRUE(fs::is_symlink(home / "dangling"));
    EXPECT_EQ(readFile(home / "real/later"), "made");
}

TEST(AtomicFile, FailureLeavesNoTrace) {
    TemporaryHome home;
    EXPECT_THROW(AtomicFile::write(home / "missing/f", "x"), std::system_error);
    fs::create_directories(home / "dir");
    EXPECT_THROW(AtomicFile::write(home / "dir", "x"), std::system_error);
    EXPECT_EQ(namesIn(home.path()), std::vector<std::string>{"dir"});
    fs::create_symlink("loop", home / "loop");
    EXPECT_THROW(AtomicFile::write(home / "loop", "x"), std::system_error);
}
