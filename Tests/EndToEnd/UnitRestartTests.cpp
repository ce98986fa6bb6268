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
#include "EndToEnd/TestHome.hpp"
#include "EndToEnd/UnitRestartRule.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaPlatform/DaemonInstaller.hpp"

namespace orvia::testing {
namespace {

/// A program at `relative` in `home` with `text`, executable.
std::filesystem::path script(const TestHome& home, const std::string& relative, const std::string& text) {
    const auto file = home.write(relative, text);
    ::chmod(file.c_str(), 0755);
    return file;
}

/// A program that needs a library which is gone by the time it runs, so
/// the loader ends it with 127; nothing when no C compiler is at hand.
std::optional<std::filesystem::path> programWithoutItsLibrary(const TestHome& home) {
    const std::filesystem::path compiler = "/usr/bin/cc";
    if (!std::filesystem::exists(compiler)) return std::nullopt;
    const auto folder = home.path() / "built";
    home.write("built/gone.c", "int gone(void) { return 0; }\n");
    home.write("built/main.c", "int gone(void);\nint main(void) { return gone(); }\n");
    const std::map<std::string, std::string> environment{{"PATH", "/usr/bin:/bin"}};
    const auto library = runChild({compiler.string(), "-shared", "-fPIC", "-o", (folder / "libgone.so").string(),
                                   (folder / "gone.c").string()},
                                  environment);
    const auto program = runChild({compiler.string(), "-o", (folder / "orviad").string(), (folder / "main.c").string(),
                                   "-L" + folder.string(), "-lgone", "-Wl,-rpath," + folder.string()},
                                  environment);
    if (library.status != 0 || program.status != 0) return std::nullopt;
    std::filesystem::remove(folder / "libgone.so");
    return folder / "orviad";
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
    const std::filesystem::path faketime = ORVIA_FAKETIME_LIBRARY;
    ASSERT_TRUE(std::filesystem::exists(faketime)) << "libfaketime is missing; scripts/setup installs it";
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
        const auto unit = DaemonInstaller::unit(*program).render();
        const auto run = startsUnderUnit(unit, 60, home.environment(), faketime.string());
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
    }
}

} // namespace
} // namespace orvia::testing
