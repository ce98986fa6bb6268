/*
 * Runs real programs (/bin/sh, env, pwd, ls) through Shell::run and Shell::check and checks
 * several behaviours: the collected status and output streams, launch errors, environment and
 * working-directory handling, the child's descriptors and signal state, and termination at the
 * time limit. Most cases go through the sh helper, which runs a script as `/bin/sh -c` with
 * neither an environment nor a working directory given. Elapsed times are measured on a steady
 * clock, so changes to the wall clock cannot distort the timing bounds.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "OrviaKitTests/ScopedEnvironment.hpp"
#include "OrviaPlatform/Shell.hpp"
#include "OrviaPlatformTests/ScratchFolder.hpp"

// This is the process's own environment block; ownEnvironment reads it to build the expected
// output of a child that inherits everything.
extern char** environ;

using namespace orvia;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Passing nullopt for both the environment and the working directory makes the child inherit the
// caller's. The limit is in seconds, as the 0.3 cases show.
ShellResult sh(const std::string& script, double timeout = 10) {
    return Shell::run("/bin/sh", {"-c", script}, std::nullopt, std::nullopt, timeout);
}

// A trailing separator adds no empty part, because the loop stops once start reaches the end:
// "a\0b\0" gives {"a", "b"}. Adjacent separators still give an empty part, and empty text gives no
// parts at all.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::vector<std::string> ownEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

} // namespace

TEST(Shell, RunCollectsStatusAndBothStreams) {
    struct Case {
        const char* label;
        std::string script;
        double timeout;
        int32_t status;
        std::string stdout;
        std::string stderr;
        double atMostSeconds;
    };
    // A child killed by a signal reports that signal's number as its status, so SIGUSR1 and
    // SIGTERM sit beside plain exit codes. In the last case, sleep would take 10 s but the limit
    // is 0.3 s. The 1.9 s bound shows the child was ended near the limit, and the expected streams
    // show that output written before then is kept.
    const Case cases[] = {
        {"both streams and the exit code", "echo out; echo err >&2; exit 3", 10, 3, "out\n", "err\n", 5},
        {"invalid UTF-8 repaired", "printf '\\377ok\\300'", 10, 0, "\xEF\xBF\xBDok\xEF\xBF\xBD", "", 5},
        {"standard input is the null device", "cat; readlink /proc/self/fd/0", 10, 0, "/dev/null\n", "", 5},
        {"a signal's number as the status", "kill -USR1 $$", 10, SIGUSR1, "", "", 5},
        {"terminated at the limit with the output so far", "echo before; echo warn >&2; exec sleep 10", 0.3, SIGTERM,
         "before\n", "warn\n", 1.9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto start = Clock::now();
        ShellResult result = sh(c.script, c.timeout);
        EXPECT_EQ(result, (ShellResult{c.status, c.stdout, c.stderr}));
        EXPECT_LT(secondsSince(start), c.atMostSeconds);
        // ok() holds only for status 0, so both signal cases count as failures.
        EXPECT_EQ(result.ok(), c.status == 0);
    }
}

// Each stream is far larger than a Linux pipe buffer (64 KiB by default), so the child blocks
// unless the parent keeps draining both pipes while it runs.
TEST(Shell, BothPipesPastTheirBufferDoNotDeadlock) {
    // Standard error first: a reader that waited for standard output to end would hang.
    ShellResult result = sh("yes err | head -c 300000 >&2; yes out | head -c 200000", 20);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.stderr.size(), 300000u);
    EXPECT_EQ(result.stdout.size(), 200000u);
    EXPECT_EQ(result.stdout.substr(0, 8), "out\nout\n");
    EXPECT_EQ(result.stderr.substr(result.stderr.size() - 4), "err\n");
}

TEST(Shell, TrimmedDropsSurroundingWhiteSpace) {
    // The script prints " \n value \t\n", and trimming removes the spaces, tab and newlines on
    // both sides.
    EXPECT_EQ(sh("printf ' \\n value \\t\\n'").trimmed(), "value");
}

// The message is the command joined by spaces, then "exited" and the status, then the trimmed
// standard error. Standard output is left out, as the second case shows: "out" never appears. A
// SIGTERM kill reports 15, the same status run gives.
TEST(Shell, CheckThrowsOnlyForANonZeroStatus) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error; // empty: no error
    };
    const Case cases[] = {
        {{"-c", "exit 1"}, "/bin/sh -c exit 1 exited 1: "},
        {{"-c", "echo '  it broke ' >&2; echo out; exit 2"},
         "/bin/sh -c echo '  it broke ' >&2; echo out; exit 2 exited 2: it broke"},
        {{"-c", "kill -TERM $$"}, "/bin/sh -c kill -TERM $$ exited 15: "},
        {{"-c", "echo fine"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        try {
            // Only the "echo fine" case should return normally, so the checks after this call
            // assume its output.
            ShellResult result = Shell::check("/bin/sh", c.arguments, std::nullopt, std::nullopt, 10);
            EXPECT_EQ(c.error, "");
            EXPECT_EQ(result.trimmed(), "fine");
        } catch (const ShellError& error) {
            EXPECT_EQ(error.what(), c.error);
            EXPECT_EQ(error.command(), "/bin/sh -c " + c.arguments.back());
        }
    }
}

// Every way the child can fail to start must surface as std::system_error carrying the errno and
// naming the executable in what(). A missing working directory gives the same error as a missing
// program.
TEST(Shell, LaunchFailuresThrowTheSystemError) {
    ScratchFolder folder("orvia-shell");
    const auto plainFile = folder.path() / "not-a-program";
    // The file starts with a shebang but is written without execute bits, so exec is refused with
    // permission denied instead of running it.
    std::ofstream(plainFile) << "#!/bin/sh\n";
    struct Case {
        std::string executable;
        std::optional<std::string> cwd;
        std::errc error;
    };
    const Case cases[] = {
        {(folder.path() / "missing").string(), std::nullopt, std::errc::no_such_file_or_directory},
        {plainFile.string(), std::nullopt, std::errc::permission_denied},
        {"/bin/true", (folder.path() / "no-such-folder").string(), std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        try {
            Shell::run(c.executable, {}, std::nullopt, c.cwd, 5);
            ADD_FAILURE() << "no error";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::make_error_code(c.error));
            EXPECT_NE(std::string(error.what()).find(c.executable), std::string::npos);
        }
    }
}

// The kept value holds '=' and a newline; `env -0` ends each entry with NUL, so such values come
// back whole and are not split.
TEST(Shell, EnvironmentIsInheritedOrMergedOver) {
    orvia::testing::ScopedEnvironment replaced("ORVIA_SHELL_REPLACED", "parent");
    orvia::testing::ScopedEnvironment kept("ORVIA_SHELL_KEPT", "parent value with = and\nnewline");

    ShellResult inherited = Shell::run("/usr/bin/env", {"-0"}, std::nullopt, std::nullopt, 10);
    std::vector<std::string> expected = ownEnvironment();
    // With no environment given, the child's entries match this process's entries exactly, in the
    // same order.
    EXPECT_EQ(split(inherited.stdout, '\0'), expected);

    ShellResult merged =
        Shell::run("/usr/bin/env", {"-0"},
                   Shell::Environment{{"ORVIA_SHELL_REPLACED", "given"}, {"ORVIA_SHELL_NEW", "new"}}, std::nullopt, 10);
    // With an environment given, a key that already exists keeps its position and takes the given
    // value, and a new key is appended at the end.
    for (auto& entry : expected) {
        if (entry.starts_with("ORVIA_SHELL_REPLACED=")) entry = "ORVIA_SHELL_REPLACED=given";
    }
    expected.push_back("ORVIA_SHELL_NEW=new");
    EXPECT_EQ(split(merged.stdout, '\0'), expected);
}

TEST(Shell, WorkingDirectoryIsInheritedOrGiven) {
    ScratchFolder folder("orvia-shell");
    // Both sides are physical paths (pwd -P and a canonical ScratchFolder path), so the string
    // comparison is not thrown off by a symlinked temporary directory.
    EXPECT_EQ(Shell::run("/bin/pwd", {"-P"}, std::nullopt, folder.path().string(), 5).trimmed(),
              folder.path().string());
    EXPECT_EQ(Shell::run("/bin/pwd", {"-P"}, std::nullopt, std::nullopt, 5).trimmed(),
              std::filesystem::current_path().string());
}

TEST(Shell, ChildGetsNoOtherDescriptor) {
    // Opened the way a careless library would: without close-on-exec.
    int leaked = ::open("/dev/null", O_RDONLY);
    // The descriptor must not be 0, 1 or 2, or it would be indistinguishable from a standard
    // stream in the child's listing.
    ASSERT_GE(leaked, 3);
    ShellResult result = sh("ls /proc/self/fd");
    ::close(leaked);
    // ls itself holds one more descriptor: the folder it lists.
    std::vector<std::string> listed = split(result.stdout, '\n');
    EXPECT_EQ(listed.size(), 4u) << result.stdout;
    EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + 3), (std::vector<std::string>{"0", "1", "2"}));
}

// The child must start with an empty signal mask and default dispositions. Otherwise the SIGTERM
// sent at the 0.3 s limit would be blocked or ignored, and the 1.9 s bound would fail. Likewise,
// `yes` would not stop on SIGPIPE.
TEST(Shell, ChildSignalsStartAtTheirDefaultsWhateverTheParentDoes) {
    struct Case {
        const char* label;
        std::function<void()> setUp;
        std::function<void()> tearDown;
    };
    // These hold the dispositions that the second case replaces, so its tearDown can restore them
    // for the tests that follow.
    struct sigaction previousTerm {
    }, previousPipe{};
    const Case cases[] = {
        {"the calling thread blocks the service's signals",
         [] {
             sigset_t blocked;
             sigemptyset(&blocked);
             for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&blocked, signal);
             pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
         },
         [] {}},
        {"the process ignores SIGTERM and SIGPIPE",
         [&] {
             struct sigaction ignore {};
             ignore.sa_handler = SIG_IGN;
             sigaction(SIGTERM, &ignore, &previousTerm);
             sigaction(SIGPIPE, &ignore, &previousPipe);
         },
         [&] {
             sigaction(SIGTERM, &previousTerm, nullptr);
             sigaction(SIGPIPE, &previousPipe, nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // On a thread of its own, so a blocked mask dies with it.
        std::thread([&] {
            c.setUp();
            auto start = Clock::now();
            // The parent thread is where the mask or ignored handlers were set, so this checks
            // that Shell resets them in the child rather than passing them on.
            EXPECT_EQ(sh("exec sleep 10", 0.3).status, SIGTERM);
            EXPECT_LT(secondsSince(start), 1.9);
            // With SIGPIPE at its default, `yes` ends quietly when `head` is done.
            EXPECT_EQ(sh("yes | head -c 1 >/dev/null"), (ShellResult{0, "", ""}));
            c.tearDown();
        }).join();
    }
}

// Ignored dispositions survive exec, so sleep ignores the SIGTERM sent at 0.3 s. Shell then
// escalates to SIGKILL about two seconds later, which ends the child with status SIGKILL and keeps
// the "ready" line.
TEST(Shell, ChildIgnoringSIGTERMIsKilledTwoSecondsLater) {
    auto start = Clock::now();
    ShellResult result = sh("trap '' TERM; echo ready; exec sleep 30", 0.3);
    double elapsed = secondsSince(start);
    EXPECT_EQ(result, (ShellResult{SIGKILL, "ready\n", ""}));
    // The earliest expected end is 0.3 + 2 = 2.3 s; 2.2 leaves a small margin for timer slack.
    EXPECT_GE(elapsed, 2.2);
    EXPECT_LT(elapsed, 4.5);
}

// The background sleep inherits the output pipes and holds them open for 30 s. run must still
// return once its direct child ends or is terminated, without waiting for the pipes to close. The
// script prints the grandchild's pid so the test can clean it up.
TEST(Shell, GrandchildHoldingThePipesDoesNotHoldTheCaller) {
    struct Case {
        const char* label;
        std::string script;
        int32_t status;
    };
    const Case cases[] = {
        {"the child has exited before the limit", "sleep 30 & echo $!", 0},
        {"the child is terminated at the limit", "sleep 30 & echo $!; exec sleep 30", SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto start = Clock::now();
        ShellResult result = sh(c.script, 0.5);
        EXPECT_LT(secondsSince(start), 2);
        EXPECT_EQ(result.status, c.status);
        // Standard output is "<pid>\n", and stoi stops at the newline.
        pid_t grandchild = std::stoi(result.stdout);
        // Kill only a real pid: 0 would send SIGKILL to this test's own process group.
        ASSERT_GT(grandchild, 1);
        ::kill(grandchild, SIGKILL);
    }
}
