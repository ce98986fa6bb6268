#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "OrviaKit/DaemonStart.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"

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

} // namespace
} // namespace orvia
