#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "FilesTestSupport.hpp"
#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaFiles/FileRotation.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

/// Writes all of `text` to `fd`.
void put(int fd, const std::string& text) { ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size())); }

/// `path` opened for appending, as systemd opens a unit's log file.
FileDescriptor openLog(const fs::path& path) {
    return FileDescriptor(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640));
}

} // namespace

TEST(FileRotation, MovesAnOutputFileAboveTheBoundAsideAndGoesOnInANewOne) {
    TemporaryDirectory home;
    const fs::path log = home.path() / "helper.log";
    writeFile(FileRotation::olderGeneration(log), "oldest\n");
    auto fd = openLog(log);
    ASSERT_GE(fd.get(), 0);
    ::fchmod(fd.get(), 0640);

    put(fd.get(), "0123456789\n");
    EXPECT_FALSE(FileRotation::rotateOutput(fd.get(), 11));
    put(fd.get(), "more\n");
    EXPECT_TRUE(FileRotation::rotateOutput(fd.get(), 11));
    put(fd.get(), "after\n");

    EXPECT_EQ(readFile(FileRotation::olderGeneration(log)), "0123456789\nmore\n");
    EXPECT_EQ(readFile(log), "after\n");
    struct stat info {};
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(namesIn(home.path()), (std::vector<std::string>{"helper.log", "helper.log.1"}));
}

TEST(FileRotation, LeavesAloneAFileThatIsGoneAndWhatIsNoFile) {
    TemporaryDirectory home;
    const fs::path log = home.path() / "helper.log";
    auto fd = openLog(log);
    put(fd.get(), "a long enough line\n");

    // Someone else removed the file: whatever is at the path now is not ours to move.
    fs::remove(log);
    writeFile(log, "another file, also long\n");
    EXPECT_FALSE(FileRotation::rotateOutput(fd.get(), 4));
    EXPECT_EQ(readFile(log), "another file, also long\n");
    EXPECT_FALSE(fs::exists(FileRotation::olderGeneration(log)));

    // A pipe, as when nothing sends the output to a file, has nothing to rotate.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    put(pipe[1], "a long enough line\n");
    EXPECT_FALSE(FileRotation::rotateOutput(pipe[1], 4));
    ::close(pipe[0]);
    ::close(pipe[1]);
}
