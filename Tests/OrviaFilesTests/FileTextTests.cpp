#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <utility>

#include <sys/stat.h>

#include "FilesTestSupport.hpp"
#include "OrviaFiles/FileAppend.hpp"
#include "OrviaFiles/FileText.hpp"
#include "TestSupport/FifoGuard.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

class FileTextTest : public ::testing::Test {
protected:
    TemporaryDirectory home;
    fs::path file = home.path() / "settings.json";
};

TEST_F(FileTextTest, ReadsRegularFilesAndLinksToThem) {
    const std::string large(200'000, 'x'); // several read blocks
    writeFile(file, large);
    EXPECT_EQ(FileText::read(file), large);
    EXPECT_EQ(FileText::readIfPresent(file), large);

    writeFile(home.path() / "empty", "");
    EXPECT_EQ(FileText::read(home.path() / "empty"), "");

    fs::create_symlink("settings.json", home.path() / "link");
    EXPECT_EQ(FileText::read(home.path() / "link"), large);
}

// Only "nothing is there" counts as missing; everything else is an error, so
// no caller replaces a file it merely failed to read.
// With a judge, a link is opened as itself, never followed, and the judge
// sees what was opened before anything is read or written; what it throws
// stops the use.
TEST_F(FileTextTest, AJudgeSeesWhatIsOpenedWithoutFollowingALinkAndCanStopItsUse) {
    writeFile(file, "settings");
    fs::create_symlink(file, home.path() / "link");
    struct Refused {};
    for (const auto& [name, isLink] : {std::pair{"settings.json", false}, std::pair{"link", true}}) {
        SCOPED_TRACE(name);
        const fs::path path = home.path() / name;
        std::optional<bool> sawLink;
        auto judge = [&](int fd, const fs::path& judged) {
            struct stat info {};
            ASSERT_EQ(::fstat(fd, &info), 0);
            EXPECT_EQ(judged, path);
            sawLink = S_ISLNK(info.st_mode);
            if (*sawLink) throw Refused{};
        };
        if (isLink) {
            EXPECT_THROW(FileText::readIfPresent(path, judge), Refused);
            EXPECT_THROW(FileAppend::append(path, "more", 0600, judge), Refused);
            EXPECT_THROW(FileAppend::endsMidLine(path, judge), Refused);
        } else {
            EXPECT_EQ(FileText::readIfPresent(path, judge), "settings");
            FileAppend::append(path, "\n", 0600, judge);
        }
        EXPECT_EQ(sawLink, isLink);
    }
    EXPECT_EQ(readFile(file), "settings\n");
    EXPECT_EQ(FileText::readIfPresent(home.path() / "missing", [](int, const fs::path&) { throw Refused{}; }), std::nullopt);
}

TEST_F(FileTextTest, TellsAMissingFileFromOneItCannotRead) {
    writeFile(home.path() / "plain", "x");
    fs::create_directories(home.path() / "folder");
    fs::create_symlink("nowhere", home.path() / "dangling");
    makeFifo(home.path() / "fifo");

    struct Case {
        const char* name;
        fs::path path;
        bool missing;
        int error;
    };
    const Case cases[] = {
        {"no file", home.path() / "absent", true, ENOENT},
        {"no folder", home.path() / "absent/f", true, ENOENT},
        {"a file on the way", home.path() / "plain/f", true, ENOTDIR},
        {"dangling link", home.path() / "dangling", true, ENOENT},
        {"folder in its place", home.path() / "folder", false, EISDIR},
        {"FIFO in its place", home.path() / "fifo", false, EINVAL},
        {"device in its place", "/dev/null", false, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            auto bytes = withoutWaitingOn(home.path() / "fifo", [&] { return FileText::readIfPresent(c.path); });
            EXPECT_TRUE(c.missing);
            EXPECT_EQ(bytes, std::nullopt);
        } catch (const std::system_error& error) {
            EXPECT_FALSE(c.missing) << error.what();
            EXPECT_EQ(error.code().value(), c.error);
            EXPECT_NE(std::string(error.what()).find(c.path.string()), std::string::npos) << error.what();
        }
        try {
            withoutWaitingOn(home.path() / "fifo", [&] { return FileText::read(c.path); });
            ADD_FAILURE() << "expected a failure";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), c.error);
        }
    }
}

// A FIFO with a writer attached still is no file to read: nothing waits on
// what the writer might send.
TEST_F(FileTextTest, RefusesAFifoEvenWithAWriter) {
    makeFifo(file);
    int writer = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_THROW(withoutWaitingOn(file, [&] { return FileText::read(file); }), std::system_error);
    ::close(writer);
}

} // namespace
