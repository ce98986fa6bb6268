#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <utility>

#include <sys/stat.h>

#include "FilesTestSupport.hpp"
#include "OrviaFiles/FileAppend.hpp"
#include "OrviaFiles/FileText.hpp"
#include "OrviaFiles/FileTooLargeError.hpp"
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
            EXPECT_THROW(FileText::readIfPresent(path, judge, 100), Refused);
            EXPECT_THROW(FileAppend::append(path, "more", 0600, judge), Refused);
            EXPECT_THROW(FileAppend::endsMidLine(path, judge), Refused);
        } else {
            EXPECT_EQ(FileText::readIfPresent(path, judge, 100), "settings");
            FileAppend::append(path, "\n", 0600, judge);
        }
        EXPECT_EQ(sawLink, isLink);
    }
    EXPECT_EQ(readFile(file), "settings\n");
    EXPECT_EQ(FileText::readIfPresent(home.path() / "missing", [](int, const fs::path&) { throw Refused{}; }, 100),
              std::nullopt);
}

// A file past the reader's bound is refused before it is read, by its size
// on the open descriptor; one whose size says nothing (as in /proc) is read
// no further than the bound. Either way memory stays within the bound.
TEST_F(FileTextTest, AFileLargerThanTheBoundIsRefusedUnread) {
    constexpr std::uintmax_t bound = 1024;
    const auto noJudge = [](int, const fs::path&) {};
    writeFile(file, std::string(bound, '{'));
    EXPECT_EQ(FileText::readIfPresent(file, noJudge, bound), std::string(bound, '{'));

    struct Case {
        const char* name;
        fs::path path;
        /// Made this size first; 0: left as it is.
        std::uintmax_t size;
        std::uintmax_t bound;
        std::string why;
    };
    const fs::path sparse = home.path() / "sparse.json";
    const std::vector<Case> cases{
        {"one byte over", file, bound + 1, bound, "it is 1025 bytes, more than any real one (at most 1024 bytes)"},
        {"2 GiB, sparse", sparse, std::uintmax_t{2} << 30, bound,
         "it is 2147483648 bytes, more than any real one (at most 1024 bytes)"},
        {"its size unknown", "/proc/self/status", 0, 16, "it grew while read, more than any real one (at most 16 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.size > 0) {
            writeFile(c.path, "");
            fs::resize_file(c.path, c.size);
        }
        try {
            FileText::readIfPresent(c.path, noJudge, c.bound);
            ADD_FAILURE() << "read";
        } catch (const FileTooLargeError& refused) {
            EXPECT_EQ(std::string(refused.what()), "will not use " + c.path.string() + ": " + c.why);
        }
    }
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
