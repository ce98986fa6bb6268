#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "OrviaKit/DaemonStart.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/FileText.hpp"

namespace orvia {
namespace {

const std::string startedLine = "2026-03-01T14:05:09Z orviad 0.5.0 starting\n";
const std::string failureLine = "orviad failed to start: will not use /x: it is a symbolic link; remove the link";

TEST(DaemonStart, TheLastFailureIsTheLogsLastLineOnlyWhenItTellsOfAStartThatFailed) {
    struct Case {
        const char* name;
        std::string log;
        std::optional<std::string> failure;
    };
    const std::vector<Case> cases{
        {"a service that started", startedLine, std::nullopt},
        {"a failure before a start", failureLine + "\n" + startedLine, std::nullopt},
        {"a failure last", startedLine + failureLine + "\n", failureLine},
        {"a second copy last, without its line feed", startedLine + "orviad is already running", "orviad is already running"},
        {"a failure after a long log", std::string(100'000, 'x') + "\n" + failureLine + "\n", failureLine},
        {"a failure's words inside a line", startedLine + "2026-03-01T14:05:10Z " + failureLine + "\n", std::nullopt},
        {"an empty log", "", std::nullopt},
    };
    testing::TemporaryDirectory folder;
    const auto log = folder.path() / "orviad.log";
    EXPECT_EQ(DaemonStart::lastFailure(log), std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(log, std::ios::trunc) << c.log;
        std::filesystem::permissions(log, std::filesystem::perms(0600));
        EXPECT_EQ(DaemonStart::lastFailure(log), c.failure);
    }
}

TEST(DaemonStart, ALinkedLogIsNotReadButNamed) {
    testing::TemporaryDirectory folder;
    const auto theirs = folder.path() / "theirs.log";
    std::ofstream(theirs) << failureLine << "\n";
    const auto log = folder.path() / "orviad.log";
    std::filesystem::create_symlink(theirs, log);
    EXPECT_EQ(DaemonStart::lastFailure(log), "will not use " + log.string() + ": it is a symbolic link; remove the link");
}

// The start's last words outlive a state folder that cannot be written:
// they lie in the runtime folder, or beside the log when there is none or it
// cannot hold them, until a start succeeds.
TEST(DaemonStart, ARecordedFailureIsReadFromTheRuntimeFolderOrBesideTheLogUntilCleared) {
    testing::TemporaryDirectory folder;
    const auto dirs = OrviaPaths::UserDirs::inside(folder.path() / "home");
    const auto inRuntime = dirs.runtimeDir / "orvia/last-start-failure";
    const auto besideLog = OrviaPaths::daemonLogPath(dirs).parent_path() / "last-start-failure";
    EXPECT_EQ(DaemonStart::failureRecords(dirs), (std::vector{inRuntime, besideLog}));
    EXPECT_EQ(DaemonStart::recordedFailure(dirs), std::nullopt);

    DaemonStart::recordFailure(dirs, failureLine);
    EXPECT_EQ(DaemonStart::recordedFailure(dirs), failureLine);
    EXPECT_EQ(std::filesystem::status(inRuntime).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(inRuntime.parent_path()).permissions(), std::filesystem::perms::owner_all);
    DaemonStart::clearFailure(dirs);
    EXPECT_EQ(DaemonStart::recordedFailure(dirs), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(inRuntime));

    // A file in the runtime folder's place: beside the log.
    std::filesystem::remove(inRuntime.parent_path());
    std::ofstream(inRuntime.parent_path()).flush();
    DaemonStart::recordFailure(dirs, failureLine);
    EXPECT_TRUE(std::filesystem::exists(besideLog));
    EXPECT_EQ(DaemonStart::recordedFailure(dirs), failureLine);
    DaemonStart::clearFailure(dirs);
    EXPECT_EQ(DaemonStart::recordedFailure(dirs), std::nullopt);

    // No runtime folder at all: beside the log too.
    auto withoutRuntime = dirs;
    withoutRuntime.runtimeDir.clear();
    EXPECT_EQ(DaemonStart::failureRecords(withoutRuntime), std::vector{besideLog});
    DaemonStart::recordFailure(withoutRuntime, failureLine);
    EXPECT_EQ(DaemonStart::recordedFailure(withoutRuntime), failureLine);
}

TEST(DaemonStart, ARecordThatIsALinkOrOpenToOthersIsNotBelievedAndALinkIsReplacedNotWrittenThrough) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& record, const std::filesystem::path& elsewhere)> make;
    };
    const std::vector<Case> cases{
        {"a link", [](const auto& record, const auto& elsewhere) { std::filesystem::create_symlink(elsewhere, record); }},
        {"readable by others",
         [](const auto& record, const auto&) {
             std::ofstream(record) << failureLine << "\n";
             std::filesystem::permissions(record, std::filesystem::perms(0644));
         }},
        {"writable by others",
         [](const auto& record, const auto&) {
             std::ofstream(record) << failureLine << "\n";
             std::filesystem::permissions(record, std::filesystem::perms(0622));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory folder;
        auto dirs = OrviaPaths::UserDirs::inside(folder.path() / "home");
        dirs.runtimeDir.clear();
        const auto record = DaemonStart::failureRecords(dirs).front();
        std::filesystem::create_directories(record.parent_path());
        std::filesystem::permissions(record.parent_path(), std::filesystem::perms(0700));
        const auto elsewhere = folder.path() / "elsewhere";
        std::ofstream(elsewhere) << "theirs\n";
        std::filesystem::permissions(elsewhere, std::filesystem::perms(0600));
        c.make(record, elsewhere);
        EXPECT_EQ(DaemonStart::recordedFailure(dirs), std::nullopt);
        DaemonStart::recordFailure(dirs, failureLine);
        EXPECT_EQ(DaemonStart::recordedFailure(dirs), failureLine);
        EXPECT_EQ(testing::readFileText(elsewhere), "theirs\n");
    }
}

} // namespace
} // namespace orvia
