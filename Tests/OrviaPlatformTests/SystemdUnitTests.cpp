/*
 * Checks SystemdUnit::render in several ways: the fixed order of keys, the quoting and escaping of
 * ExecStart words, append: log paths, the journal fallback, and the SystemdUnitError messages for
 * values systemd could not parse back. The last test renders the units built by DaemonInstaller
 * and HelperInstaller for a program in a folder with awkward characters. It then runs
 * systemd-analyze verify on them, which confirms the escaping against systemd's own parser.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "EndToEnd/ChildProcess.hpp"
#include "OrviaPlatform/DaemonInstaller.hpp"
#include "OrviaPlatform/HelperInstaller.hpp"
#include "OrviaPlatform/SystemdUnit.hpp"
#include "ScratchFolder.hpp"

namespace orvia {
namespace {

/// A folder name that holds every character systemd treats specially and
/// still accepts in a program's path.
const std::string awkwardName = "dir with $HOME %n and ~";

// The program is the first ExecStart word and the arguments follow it. Tests then override any
// field they need.
SystemdUnit unitFor(const std::filesystem::path& program, const std::filesystem::path& log,
                    std::vector<std::string> arguments = {}) {
    SystemdUnit unit;
    unit.description = "Orvia background service";
    unit.execStart = {program.string()};
    unit.execStart.insert(unit.execStart.end(), arguments.begin(), arguments.end());
    unit.log = log;
    unit.wantedBy = "default.target";
    return unit;
}

// Words without special characters are written unquoted. StartLimitIntervalSec, Restart and
// RestartSec appear with fixed values that no field sets, and the single log path serves both
// output streams.
TEST(SystemdUnitTest, RendersEveryKeyWithPlainValuesAsTheyAre) {
    SystemdUnit unit = unitFor("/usr/local/libexec/orvia/orvia-helper", "/var/log/orvia-helper.log",
                               {"--allow-uid", "1000"});
    unit.description = "Orvia root helper";
    unit.wantedBy = "multi-user.target";
    EXPECT_EQ(unit.render(), "[Unit]\n"
                             "Description=Orvia root helper\n"
                             "StartLimitIntervalSec=0\n"
                             "\n"
                             "[Service]\n"
                             "ExecStart=/usr/local/libexec/orvia/orvia-helper --allow-uid 1000\n"
                             "Restart=always\n"
                             "RestartSec=10\n"
                             "StandardOutput=append:/var/log/orvia-helper.log\n"
                             "StandardError=append:/var/log/orvia-helper.log\n"
                             "\n"
                             "[Install]\n"
                             "WantedBy=multi-user.target\n");
}

TEST(SystemdUnitTest, QuotesEachCommandWordAndDoublesWhatSystemdWouldExpand) {
    // A word is quoted when it holds a space or a special character, and a plain word such as /o
    // stays bare. "%" is doubled everywhere, while "$" is doubled only in arguments. Quotes and
    // backslashes gain a backslash, a tab becomes \x09, and an empty argument becomes "".
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"/opt/my apps/orviad"}, "ExecStart=\"/opt/my apps/orviad\"\n"},
        // systemd expands "$" in arguments but not in the program's path.
        {{"/opt/$x/orviad", "$HOME", "a b"}, "ExecStart=\"/opt/$x/orviad\" \"$$HOME\" \"a b\"\n"},
        {{"/opt/100%/orviad", "50%"}, "ExecStart=\"/opt/100%%/orviad\" \"50%%\"\n"},
        {{"/o", "say \"hi\"", "back\\slash", "it's", "tab\there", ""},
         "ExecStart=/o \"say \\\"hi\\\"\" \"back\\\\slash\" \"it's\" \"tab\\x09here\" \"\"\n"},
    };
    for (const auto& [words, line] : cases) {
        SystemdUnit unit = unitFor("/o", "/tmp/orviad.log");
        unit.execStart = words;
        const std::string text = unit.render();
        // The leading newline anchors the match at the start of a line.
        EXPECT_NE(text.find("\n" + line), std::string::npos) << text;
    }
}

TEST(SystemdUnitTest, WritesAppendPathsUnquotedWithPercentDoubled) {
    // After append:, spaces and quotes are kept verbatim; only "%" is doubled.
    const std::string text = unitFor("/o", "/home/a b/100% \"x\"/orviad.log").render();
    EXPECT_NE(text.find("\nStandardOutput=append:/home/a b/100%% \"x\"/orviad.log\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nStandardError=append:/home/a b/100%% \"x\"/orviad.log\n"), std::string::npos) << text;
}

TEST(SystemdUnitTest, WithoutALogSendsBothOutputsToTheJournalAndListsTheStatusesNotRestarted) {
    // An empty log path sends both streams to the journal. The exit statuses that prevent a
    // restart are listed space-separated, right after RestartSec.
    SystemdUnit unit = unitFor("/o", "");
    unit.restartPreventExitStatus = {64, 78};
    const std::string text = unit.render();
    EXPECT_NE(text.find("\nRestartSec=10\nRestartPreventExitStatus=64 78\nStandardOutput=journal\nStandardError=journal\n"),
              std::string::npos)
        << text;
}

TEST(SystemdUnitTest, RefusesWhatSystemdCouldNotReadBack) {
    const std::string badProgram =
        "systemd cannot start a program whose path holds a quote, a backslash or a control character: ";
    SystemdUnit noProgram = unitFor("/o", "/tmp/l");
    noProgram.execStart.clear();
    // The program path must not hold a quote, a backslash or a control character. The log path
    // must not hold a line break, and an empty ExecStart has no program. Each of these throws
    // instead of producing a unit.
    const std::vector<std::pair<SystemdUnit, std::string>> cases{
        {unitFor("/opt/it's/orviad", "/tmp/l"), badProgram + "/opt/it's/orviad"},
        {unitFor("/opt/a\\b/orviad", "/tmp/l"), badProgram + "/opt/a\\b/orviad"},
        {unitFor("/opt/a\tb/orviad", "/tmp/l"), badProgram + "/opt/a\tb/orviad"},
        {unitFor("/o", "/tmp/line\nbreak.log"), "StandardOutput cannot hold a line break: /tmp/line\nbreak.log"},
        {noProgram, "ExecStart needs a program"},
    };
    for (const auto& [unit, message] : cases) {
        try {
            unit.render();
            ADD_FAILURE() << "rendered " << message;
        } catch (const SystemdUnitError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST(SystemdUnitTest, SystemdAcceptsTheInstallersUnitsForAwkwardPaths) {
    ScratchFolder folder("orvia-unit");
    const auto programs = folder.path() / awkwardName;
    std::filesystem::create_directories(programs);
    const auto program = programs / "orviad";
    std::ofstream(program) << "#!/bin/sh\n";
    ::chmod(program.c_str(), 0755);
    const auto runtime = folder.path() / "run";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);

    // The installers' own units, for a service and a helper in an awkward folder.
    SystemdUnit user = DaemonInstaller::unit(program);
    SystemdUnit system = HelperInstaller::unit(1000, program);
    // This adds a word holding both "$" and "%", so the verified helper unit also covers the
    // escaping of arguments.
    system.execStart.push_back("$value 100%");
    for (const auto& [name, unit] : {std::pair{"orviad.service", user}, std::pair{"orvia-helper.service", system}}) {
        const auto file = folder.path() / name;
        std::ofstream(file) << unit.render();
        // The user manager's verification needs only a runtime folder, and
        // writes nothing outside it.
        auto result = testing::runChild({"/usr/bin/systemd-analyze", "--user", "verify", file.string()},
                                        {{"PATH", "/usr/bin:/bin"},
                                         {"HOME", folder.path().string()},
                                         {"XDG_RUNTIME_DIR", runtime.string()}});
        EXPECT_EQ(result.status, 0) << name << ": " << result.err;
        EXPECT_EQ(result.err, "") << name;
    }

    // The check is real: systemd looks for the program at the path it read back.
    std::filesystem::rename(program, programs / "moved");
    const auto file = folder.path() / "orviad.service";
    auto result = testing::runChild({"/usr/bin/systemd-analyze", "--user", "verify", file.string()},
                                    {{"PATH", "/usr/bin:/bin"},
                                     {"HOME", folder.path().string()},
                                     {"XDG_RUNTIME_DIR", runtime.string()}});
    EXPECT_NE(result.err.find(program.string() + " is not executable"), std::string::npos) << result.err;
}

} // namespace
} // namespace orvia
