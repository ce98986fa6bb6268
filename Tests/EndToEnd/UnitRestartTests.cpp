#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "EndToEnd/ChildProcess.hpp"
#include "EndToEnd/ProgramWithoutItsLibrary.hpp"
#include "EndToEnd/TestHome.hpp"
#include "EndToEnd/UnitRestartRule.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaPlatform/DaemonInstaller.hpp"

namespace orvia::testing {
namespace {

/// A program at `relative` in `home` with `text`, executable.
std::filesystem::path script(const TestHome& home, const std::string& relative, const std::string& text) {
    const auto file = home.write(relative, text);
    ::chmod(file.c_str(), 0755);
    return file;
}

/// The runtime folder the user's systemd manager always has.
void makeRuntimeFolder(const TestHome& home) {
    const auto folder = OrviaPaths::UserDirs::inside(home.path()).runtimeDir;
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

enum class Pace {
    /// Started again after a rest as long as the service's own: a few times a minute.
    rests,
    /// Started again about a second later, for good.
    backAtOnce,
    /// Not started again.
    leftStopped,
};

// The unit the installer writes, carried out as systemd 252 does for a
// minute: a start that ends before the service runs comes back a few times
// a minute, however it fails; a crash comes back a second later, without a rest.
TEST(UnitRestart, AStartThatEndsBeforeTheServiceRunsComesAFewTimesAMinuteWhileACrashComesBackWithoutARest) {
    struct Case {
        std::string name;
        std::function<std::optional<std::filesystem::path>(const TestHome&)> program;
        std::string ending;
        Pace pace;
    };
    const std::vector<Case> cases{
        {"its program gone", [](const TestHome& home) { return home.path() / "build/orviad"; }, "203", Pace::rests},
        {"its program not executable",
         [](const TestHome& home) { return home.write("orviad", "#!/bin/sh\nexit 0\n"); }, "203", Pace::rests},
        {"its interpreter gone",
         [](const TestHome& home) { return script(home, "orviad", "#!/opt/gone/sh\nexit 0\n"); }, "203", Pace::rests},
        {"a library it needs gone", programWithoutItsLibrary, "127", Pace::rests},
        {"a crash", [](const TestHome& home) { return script(home, "orviad", "#!/bin/sh\nkill -KILL $$\n"); },
         "SIGKILL", Pace::backAtOnce},
        {"the hang watchdog's exit",
         [](const TestHome& home) { return script(home, "orviad", "#!/bin/sh\nexit 70\n"); }, "70", Pace::backAtOnce},
        {"a start that cannot succeed",
         [](const TestHome& home) {
             return script(home, "orviad", "#!/bin/sh\nexit " + std::to_string(DaemonStart::refused) + "\n");
         },
         std::to_string(DaemonStart::refused), Pace::leftStopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome home;
        const auto program = c.program(home);
        if (!program) {
            std::cout << "[  NOTE    ] " << c.name << ": not tried, no C compiler at /usr/bin/cc\n";
            continue;
        }
        makeRuntimeFolder(home);
        const auto unit = DaemonInstaller::unit(*program).render();
        const auto run = startsUnderUnit(unit, 60, home.environment());
        ASSERT_FALSE(run.endings.empty());
        EXPECT_EQ(run.endings.front(), c.ending);
        switch (c.pace) {
        case Pace::rests:
            EXPECT_LE(run.starts, 4) << unit;
            ASSERT_FALSE(run.restartDelays.empty());
            EXPECT_GE(*std::min_element(run.restartDelays.begin(), run.restartDelays.end()),
                      DaemonStart::failureRest.count());
            break;
        case Pace::backAtOnce:
            // RestartSec=1, and no rest after the end: what comes on top of
            // the second is the time the machine takes to run the command.
            EXPECT_GE(run.starts, 12) << unit;
            ASSERT_FALSE(run.restartDelays.empty());
            EXPECT_LT(*std::max_element(run.restartDelays.begin(), run.restartDelays.end()), 5) << unit;
            break;
        case Pace::leftStopped:
            EXPECT_EQ(run.starts, 1);
            break;
        }
        // However it ended, a stop asked for just then waits for nothing.
        EXPECT_LT(*std::max_element(run.stopWaits.begin(), run.stopWaits.end()), 1) << unit;
    }
}

// The rest after a start that ended before the service ran comes before the
// next start, where a stop ends it at once: a stop or restart asked for
// while the unit rests (`orvia daemon restart`, a log-out) returns at once,
// and the start it asks for does not rest; nor does a start asked for after
// a stop in the second before systemd's own restart.
TEST(UnitRestart, AStopOrRestartDuringTheRestAfterAFailedStartWaitsForNothing) {
    const std::vector<std::pair<std::string, std::function<std::optional<std::filesystem::path>(const TestHome&)>>> cases{
        {"its program gone", [](const TestHome& home) { return home.path() / "build/orviad"; }},
        {"a library it needs gone", programWithoutItsLibrary},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        TestHome home;
        const auto program = make(home);
        if (!program) {
            std::cout << "[  NOTE    ] " << name << ": not tried, no C compiler at /usr/bin/cc\n";
            continue;
        }
        makeRuntimeFolder(home);
        const auto unit = DaemonInstaller::unit(*program).render();
        const auto asked = restartDuringRest(unit, home.environment());
        ASSERT_TRUE(asked) << "the unit never rests:\n" << unit;
        EXPECT_LT(asked->stop, 1) << unit;
        EXPECT_LT(asked->start, 1) << unit;
        EXPECT_LT(startAfterAStopInTheHoldOff(unit, home.environment()), 1) << unit;
    }
}

// systemd itself finds nothing wrong in the unit the installer writes.
TEST(UnitRestart, SystemdAcceptsTheUnitTheInstallerWrites) {
    const std::filesystem::path analyze = "/usr/bin/systemd-analyze";
    if (!std::filesystem::exists(analyze)) GTEST_SKIP() << "no systemd-analyze here";
    TestHome home;
    const auto program = home.write("bin/orviad", "#!/bin/sh\nexit 0\n");
    ::chmod(program.c_str(), 0755);
    const auto file = home.write("orviad.service", DaemonInstaller::unit(program).render());
    makeRuntimeFolder(home);
    const auto result = runChild({analyze.string(), "--user", "verify", file.string()}, home.environment());
    EXPECT_EQ(result.status, 0) << result.err << result.out;
    EXPECT_EQ(result.err, "") << result.err;
}

} // namespace
} // namespace orvia::testing
