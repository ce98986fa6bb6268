#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "OrviaPlatform/TerminalLauncher.hpp"
#include "OrviaPlatformTests/ScratchFolder.hpp"
#include "TestSupport/ExecArguments.hpp"
#include "TestSupport/Eventually.hpp"

using namespace orvia;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t permissionBits(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

void writeExecutable(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms(0755));
}

/// Runs `script` with bash in `folder`, as a terminal runs it; its exit status.
int runWithBash(const fs::path& script, const fs::path& folder, const std::map<std::string, std::string>& environment) {
    orvia::testing::ExecArguments exec({"/bin/bash", script.string()}, environment);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.c_str()) == 0) ::execve(exec.program(), exec.argv(), exec.envp());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class TerminalLauncherTest : public ::testing::Test {
protected:
    ScratchFolder scratch{"orvia-terminal"};
    fs::path resume = scratch.path() / "state/resume";
    fs::path record = scratch.path() / "terminal.record";
    TerminalLauncher::Programs programs{scratch.path() / "bin/x-terminal-emulator", scratch.path() / "no-zsh"};
    pid_t terminal = -1;

    ~TerminalLauncherTest() override {
        if (terminal > 0) ::kill(terminal, SIGKILL);
    }

    /// A terminal that notes what it was given and how it was started, then
    /// never ends on its own. `marker` is a descriptor of ours it must not hold.
    void installTerminal(int marker) {
        writeExecutable(programs.terminal, "#!/bin/sh\n"
                                           "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
                                           "marker=$(readlink /proc/$$/fd/" + std::to_string(marker) + ")\n"
                                           "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
                                           "{ echo \"pid=$$\"; echo \"sid=$sid\"; echo \"in=$in\"; echo \"out=$out\"; echo \"err=$err\";\n"
                                           "  echo \"marker=$marker\"; for a in \"$@\"; do echo \"arg=$a\"; done; } > '" +
                                               record.string() + ".part'\n"
                                           "mv '" + record.string() + ".part' '" + record.string() + "'\n"
                                           "exec sleep 60\n");
    }

    /// The terminal's notes as key=value lines (args in order under "arg").
    std::multimap<std::string, std::string> notes() {
        orvia::testing::eventually([&] { return fs::exists(record); });
        std::multimap<std::string, std::string> values;
        std::istringstream lines(contentOf(record));
        for (std::string line; std::getline(lines, line);) {
            auto equals = line.find('=');
            values.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
        if (auto pid = values.find("pid"); pid != values.end()) terminal = std::stoi(pid->second);
        return values;
    }
};

TEST(TerminalLauncher, ScriptNames) {
    struct Case {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"claude:abc123/def", "claude_abc123_def.command"},
        {"codex-1.2_x", "codex-1.2_x.command"},
        {"two words", "two_words.command"},
        {"caf\u00e9 \U0001F680", "caf___.command"}, // one "_" per character
        {"../up", ".._up.command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalLauncher::scriptName(c.name), c.file);
    }
}

TEST(TerminalLauncher, ScriptText) {
    const std::string command = "cd '/work/my project' && claude --resume 'abc'\\''d'";
    EXPECT_EQ(TerminalLauncher::scriptText(command, true), "#!/bin/zsh -l\n" + command + "\nexec $SHELL -l\n");
    EXPECT_EQ(TerminalLauncher::scriptText(command, false), "#!/bin/bash -l\n" + command + "\nexec $SHELL -l\n");
}

// The terminal never ends here, yet `open` returns at once, leaves no child
// to reap, and the terminal runs in its own session on /dev/null with the
// script's path as its one argument after -e.
TEST_F(TerminalLauncherTest, OpensTheScriptInADetachedTerminal) {
    // Inheritable on purpose, and high enough that the stand-in's own shell never uses it.
    int opened = ::open(scratch.path().c_str(), O_RDONLY);
    ASSERT_GE(opened, 0);
    int marker = ::fcntl(opened, F_DUPFD, 200);
    ::close(opened);
    ASSERT_GE(marker, 200);
    installTerminal(marker);
    const std::string command = "cd '/tmp/a b' && claude --resume \"$x\"";

    const auto start = std::chrono::steady_clock::now();
    TerminalLauncher::open(command, "claude:s1/x", resume, programs);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    const fs::path script = resume / "claude_s1_x.command";
    EXPECT_EQ(contentOf(script), "#!/bin/bash -l\n" + command + "\nexec $SHELL -l\n");
    EXPECT_EQ(permissionBits(script), 0700u);
    EXPECT_EQ(permissionBits(resume), 0700u);

    auto values = notes();
    ASSERT_NE(terminal, -1) << contentOf(record);
    auto arguments = values.equal_range("arg");
    std::vector<std::string> given;
    for (auto it = arguments.first; it != arguments.second; ++it) given.push_back(it->second);
    EXPECT_EQ(given, (std::vector<std::string>{"-e", script.string()}));
    EXPECT_NE(values.find("sid")->second, std::to_string(::getsid(0)));
    for (const char* stream : {"in", "out", "err"}) EXPECT_EQ(values.find(stream)->second, "/dev/null") << stream;
    EXPECT_EQ(values.find("marker")->second, "");
    ::close(marker);
}

TEST_F(TerminalLauncherTest, ZshWhenItCanRunAndTheSameNameOverwrites) {
    installTerminal(99);
    writeExecutable(programs.zsh, "#!/bin/sh\n");
    TerminalLauncher::open("first", "same", resume, programs);
    notes();
    ::kill(terminal, SIGKILL);
    fs::remove(record);
    TerminalLauncher::open("second", "same", resume, programs);
    notes();
    EXPECT_EQ(contentOf(resume / "same.command"), "#!/bin/zsh -l\nsecond\nexec $SHELL -l\n");
    EXPECT_EQ(permissionBits(resume / "same.command"), 0700u);
}

TEST_F(TerminalLauncherTest, ATerminalThatCannotStartIsAnErrorAndTheScriptStays) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int error;
    };
    const Case cases[] = {
        {"missing", [] {}, ENOENT},
        {"not executable", [&] { std::ofstream(programs.terminal) << "#!/bin/sh\n"; }, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(programs.terminal.parent_path());
        fs::remove(programs.terminal);
        c.prepare();
        try {
            TerminalLauncher::open("echo hi", "run", resume, programs);
            ADD_FAILURE() << "expected a failure";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), c.error);
            EXPECT_NE(std::string(error.what()).find(programs.terminal.string()), std::string::npos) << error.what();
        }
        EXPECT_EQ(contentOf(resume / "run.command"), "#!/bin/bash -l\necho hi\nexec $SHELL -l\n");
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
}

TEST_F(TerminalLauncherTest, ALinkInTheScriptsPlaceIsReplacedNeverWrittenThrough) {
    installTerminal(99);
    fs::create_directories(resume);
    const fs::path theirs = scratch.path() / "theirs.sh";
    std::ofstream(theirs) << "echo theirs\n";
    fs::create_symlink(theirs, resume / "run.command");

    TerminalLauncher::open("echo hi", "run", resume, programs);
    EXPECT_EQ(contentOf(theirs), "echo theirs\n");
    EXPECT_FALSE(fs::is_symlink(resume / "run.command"));
    EXPECT_EQ(contentOf(resume / "run.command"), "#!/bin/bash -l\necho hi\nexec $SHELL -l\n");
    EXPECT_EQ(permissionBits(resume / "run.command"), 0700u);
    auto values = notes();
    EXPECT_EQ(values.find("arg")->second, "-e");
}

// A resume opens the agent's own command for the run; for an id of no
// agent's form there is none, so nothing is written and no terminal starts.
TEST_F(TerminalLauncherTest, AResumeOpensTheAgentsCommandAndNothingForAnIdThatReadsAsAnOption) {
    installTerminal(99);
    const RunKey refused[] = {{AgentKind::claude(), "--dangerously-skip-permissions"},
                              {AgentKind::codex(), "--dangerously-bypass-approvals-and-sandbox"},
                              {AgentKind("other"), "s1"}};
    for (const auto& run : refused) {
        SCOPED_TRACE(run.description());
        EXPECT_THROW(TerminalLauncher::resume(run, "/w", resume, programs), TerminalLauncher::NoResumeCommandError);
        EXPECT_FALSE(fs::exists(resume / TerminalLauncher::scriptName(run.description())));
        EXPECT_FALSE(fs::exists(record)) << "no terminal started";
    }

    TerminalLauncher::resume({AgentKind::codex(), "t9"}, "/w", resume, programs);
    const fs::path script = resume / "codex_t9.command";
    EXPECT_EQ(contentOf(script), "#!/bin/bash -l\ncd -- '/w' && codex resume -- 't9'\nexec $SHELL -l\n");
    auto values = notes();
    auto arguments = values.equal_range("arg");
    std::vector<std::string> given;
    for (auto it = arguments.first; it != arguments.second; ++it) given.push_back(it->second);
    EXPECT_EQ(given, (std::vector<std::string>{"-e", script.string()}));
}

// The agent resumes in the run's folder whatever its name: not in the home
// folder (`cd -P`, `cd --`), nor the previous one (`cd -`).
TEST_F(TerminalLauncherTest, TheResumeScriptEndsInTheRunsFolderWhateverItsName) {
    writeExecutable(programs.terminal, "#!/bin/sh\n");
    const fs::path bin = scratch.path() / "bin";
    const fs::path landed = scratch.path() / "landed";
    writeExecutable(bin / "codex", "#!/bin/sh\npwd -P > '" + landed.string() + "'\n");
    const fs::path work = scratch.path() / "work";
    const fs::path home = scratch.path() / "home";
    fs::create_directories(home);
    for (const char* name : {"-P", "--", "-"}) {
        SCOPED_TRACE(name);
        fs::create_directories(work / name);
        fs::remove(landed);
        TerminalLauncher::resume({AgentKind::codex(), "t9"}, name, resume, programs);
        EXPECT_EQ(runWithBash(resume / "codex_t9.command", work,
                              {{"PATH", bin.string() + ":/usr/bin:/bin"}, {"HOME", home.string()}, {"SHELL", "/bin/true"}}),
                  0);
        EXPECT_EQ(contentOf(landed), fs::canonical(work / name).string() + "\n");
    }
}

// Bash refuses a script holding a NUL outright: none is written, no terminal
// starts, and the error says why.
TEST_F(TerminalLauncherTest, AFolderHoldingANulMakesNoScript) {
    installTerminal(99);
    const RunKey run{AgentKind::codex(), "t9"};
    try {
        TerminalLauncher::resume(run, std::string("/w\0/x", 5), resume, programs);
        ADD_FAILURE() << "expected a refusal";
    } catch (const TerminalLauncher::NoResumeCommandError& error) {
        EXPECT_EQ(std::string(error.what()), "No resume command for codex:t9: its folder's name holds a NUL character");
    }
    EXPECT_FALSE(fs::exists(resume / "codex_t9.command"));
    EXPECT_FALSE(fs::exists(record)) << "no terminal started";
}

// Nothing is written and no terminal starts: the error names the folder,
// why, and what mends it.
TEST_F(TerminalLauncherTest, ARefusedScriptsFolderFailsTheLaunchSayingWhatToRun) {
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string why;
        bool needsRoot = false;
    };
    const fs::path elsewhere = scratch.path() / "elsewhere";
    const std::vector<Case> cases{
        {"a link", [&] { fs::create_symlink(elsewhere, resume); }, ": it is a symbolic link; remove the link"},
        {"writable by others",
         [&] {
             fs::create_directories(resume);
             fs::permissions(resume, fs::perms(0777));
         },
         ": other users can write to it (mode 777); run `chmod 700 " + resume.string() + "`"},
        {"another user's",
         [&] {
             fs::create_directories(resume);
             fs::permissions(resume, fs::perms(0700));
             ASSERT_EQ(::chown(resume.c_str(), 65534, 65534), 0);
         },
         ": it belongs to another user (uid 65534); remove it", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue; // only root can give a folder away
        fs::remove_all(scratch.path() / "state");
        fs::create_directories(scratch.path() / "state");
        fs::create_directories(elsewhere);
        c.plant();
        try {
            TerminalLauncher::open("echo hi", "run", resume, programs);
            ADD_FAILURE() << "expected a refusal";
        } catch (const OrviaPaths::UntrustedFolderError& error) {
            EXPECT_EQ(std::string(error.what()), "will not use " + resume.string() + c.why);
        }
        EXPECT_TRUE(fs::is_empty(elsewhere));
        EXPECT_FALSE(fs::exists(resume / "run.command"));
    }
}

} // namespace
