#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "EndToEnd/FakeService.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "EndToEnd/TestHome.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaKit/DaemonRequest.hpp"
#include "OrviaKit/DaemonResponse.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaPlatform/DaemonInstaller.hpp"
#include "TestSupport/NeedsRoot.hpp"

namespace orvia::testing {
namespace {

const std::string notRunning = "orvia: the background service is not running (`orvia daemon install` starts it)\n";

DaemonStatus sampleStatus() {
    DaemonStatus status;
    status.version = "0.5.0";
    status.headline = "Holding awake: 1 agent working";
    status.enabled = true;
    status.plan.reasons = {"claude working"};
    return status;
}

Report sampleReport() {
    Report report;
    report.since = *parseISODate("2026-05-01T00:00:00Z");
    report.generatedAt = *parseISODate("2026-05-01T12:00:00Z");
    report.sleeps = {"07:00 slept: idle"};
    return report;
}

TEST(StatusCommand, PrintsTheServicesStatusAsPlainText) {
    TestHome home;
    FakeService service(home.path());
    service.answerWith(OrviaJSON::encode(DaemonResponse{DaemonResponse::Status{sampleStatus()}}, false));

    auto result = runTool({"status"}, home.environment());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, sampleStatus().renderText() + "\n");
    EXPECT_EQ(service.requests(), std::vector<std::string>{R"({"status":{}})"});
}

TEST(StatusCommand, ReportAsksForTheLastHoursAndPrintsThePlainReport) {
    TestHome home;
    FakeService service(home.path());
    service.answerWith(OrviaJSON::encode(DaemonResponse{DaemonResponse::Report{sampleReport()}}, false));

    for (const auto& [arguments, hours] : std::vector<std::pair<std::vector<std::string>, int>>{
             {{"report"}, 12}, {{"report", "720"}, 720}, {{"report", "1"}, 1}}) {
        const auto before = std::chrono::system_clock::now();
        auto result = runTool(arguments, home.environment());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, sampleReport().renderText() + "\n");

        auto request = OrviaJSON::decode<DaemonRequest>(service.requests().back());
        const auto since = std::get<DaemonRequest::Report>(request).since;
        const double back = secondsBetween(since, before);
        EXPECT_NEAR(back, hours * 3600.0, 5) << hours;
    }
}

TEST(StatusCommand, ReportWritesTimesOnTheClockOfTheTimeLocale) {
    TestHome home;
    FakeService service(home.path());
    Report report = sampleReport();
    report.since = *parseISODate("2026-05-01T13:29:00Z"); // a Friday
    service.answerWith(OrviaJSON::encode(DaemonResponse{DaemonResponse::Report{report}}, false));
    struct Case {
        std::map<std::string, std::string> locale;
        std::string since;
    };
    // The language of messages does not decide the clock; the time locale does.
    const std::vector<Case> cases{
        {{{"LANG", "en_US.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}}, "Fri 13:29"},
        {{{"LANG", "en_GB.UTF-8"}, {"LC_TIME", "en_US.UTF-8"}}, "Fri 1:29\u202FPM"},
        {{{"LC_ALL", "de_DE.UTF-8"}, {"LC_TIME", "en_US.UTF-8"}}, "Fr., 13:29"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since);
        auto environment = c.locale;
        environment["TZ"] = "UTC";
        auto result = runTool({"report"}, home.environment(environment));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "No agent runs since " + c.since + ".");
    }
}

TEST(StatusCommand, SaysClearlyWhenTheServiceIsNotThereOrRefuses) {
    TestHome home;
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"status"}, {"report"}, {"report", "3"}}) {
        auto result = runTool(arguments, home.environment());
        EXPECT_EQ(result.status, 1) << arguments.front();
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, notRunning);
    }

    // The service's own error is said as it is, for a report or a status.
    FakeService service(home.path());
    for (const std::string message : {"bad request", "the background service is busy; try again in a moment"}) {
        service.answerWith(OrviaJSON::encode(DaemonResponse{DaemonResponse::Error{message}}, false));
        for (const char* command : {"report", "status"}) {
            auto result = runTool({command}, home.environment());
            EXPECT_EQ(result.status, 1) << command;
            EXPECT_EQ(result.err, "orvia: " + message + "\n") << command;
        }
    }
    service.answerWith(R"({"ok":{}})");
    auto result = runTool({"status"}, home.environment());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "orvia: the background service did not answer: unexpected reply\n");
}

/// What `orvia status` and `orvia report` print for one run whose folder is
/// `folder` and whose report names `project`.
struct PrintedRun {
    ChildResult status;
    ChildResult report;
};

PrintedRun printedRun(const std::string& folder, const std::string& project) {
    TestHome home;
    FakeService service(home.path());
    DaemonStatus status = sampleStatus();
    orvia::Run run;
    run.key = RunKey{AgentKind::claude(), "s1"};
    run.cwd = folder;
    status.runs.push_back({run});
    Report report = sampleReport();
    report.runs.push_back({.run = run.key, .project = project, .firstSeen = report.since, .lastSeen = report.since});

    service.answerWith(OrviaJSON::encode(DaemonResponse{DaemonResponse::Status{status}}, false));
    PrintedRun printed;
    printed.status = runTool({"status"}, home.environment());
    service.answerWith(OrviaJSON::encode(DaemonResponse{DaemonResponse::Report{report}}, false));
    printed.report = runTool({"report"}, home.environment({{"TZ", "UTC"}, {"LC_ALL", "en_GB.UTF-8"}}));
    EXPECT_EQ(printed.status.status, 0) << printed.status.err;
    EXPECT_EQ(printed.report.status, 0) << printed.report.err;
    return printed;
}

TEST(StatusCommand, ShowsControlAndBidirectionalCharactersOfOutsideTextEscaped) {
    // A folder whose name reverses what follows, clears the screen and starts a line of its own.
    const auto printed = printedRun("/w/web\u202Egpj\x1b[2J\nHolding awake: nothing", "web\u2066\x1b[2J\nGuards: none");
    EXPECT_EQ(printed.status.out, "Holding awake: 1 agent working\n"
                                  "1. Claude · web\\u202egpj\\u001b[2J\\nHolding awake: nothing · idle · <1m\n"
                                  "Holding awake: claude working\n");
    const std::string& report = printed.report.out;
    EXPECT_NE(report.find("\n1. Claude · web\\u2066\\u001b[2J\\nGuards: none · "), std::string::npos) << report;
    EXPECT_EQ(report.find('\x1b'), std::string::npos);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << report;
}

TEST(StatusCommand, ShowsInvisibleCharactersOfOutsideTextEscapedAndEmojiWhole) {
    // Zero-width and tag characters, filler letters and a soft hyphen hide
    // text in a name; the family emoji's joiners belong to it.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const auto printed = printedRun("/w/a\u200Bb\u3164c\U000E0041d\u00ADe" + family, "p\u2060q\uFEFFr\u17B4s\u115F" + family);
    EXPECT_NE(printed.status.out.find(" a\\u200bb\\u3164c\\U000e0041d\\u00ade" + family + " "), std::string::npos)
        << printed.status.out;
    EXPECT_NE(printed.report.out.find(" p\\u2060q\\ufeffr\\u17b4s\\u115f" + family + " "), std::string::npos)
        << printed.report.out;
}

TEST(StatusCommand, AFolderNamedLikeAnEscapeNeverPrintsAsOne) {
    // Six characters typed out, next to a real zero-width space: the two print apart.
    const auto printed = printedRun("/w/a\\u200bb\u200Bc", "p\\u200bq\u200Br");
    EXPECT_NE(printed.status.out.find(" a\\\\u200bb\\u200bc "), std::string::npos) << printed.status.out;
    EXPECT_NE(printed.report.out.find(" p\\\\u200bq\\u200br "), std::string::npos) << printed.report.out;
}

TEST(StatusCommand, RefusesHoursOutsideOneToSevenHundredTwenty) {
    TestHome home;
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"report", "0"}, {"report", "721"}, {"report", "-1"}, {"report", "1.5"}, {"report", "twelve"},
             {"report", ""}, {"report", "1", "2"}, {"status", "now"}}) {
        auto result = runTool(arguments, home.environment());
        EXPECT_EQ(result.status, 2) << arguments.back();
        EXPECT_NE(result.err.find("usage: orvia"), std::string::npos);
    }
}

const std::string notRunningFor = "orvia: the background service is not running\n";
const std::string thenRestart = "then run `orvia daemon restart`";

// With no service to ask, the status names what keeps it from starting and
// what to run, and tells of a start only while one happens.
TEST(StatusCommand, WithNoServiceItNamesWhatKeepsItFromStartingAndWhatToRun) {
    struct Case {
        const char* name;
        /// Makes the fault in the home; the line the status ends with.
        std::function<std::string(const TestHome&)> make;
        /// Whether a start of the service is tried first (it ends at once).
        bool started;
    };
    const std::vector<Case> cases{
        {"a file in the runtime folder's place",
         [](const TestHome& home) {
             const auto file = home.write(".run/orvia", "");
             return "it cannot start: " + file.string() + " is not a folder, and the service's socket belongs in it; "
                    "run `rm " + file.string() + "`, " + thenRestart;
         },
         true},
        {"a state folder linked to a disk not there, and no service waiting for it",
         [](const TestHome& home) {
             const auto state = OrviaPaths::UserDirs::inside(home.path()).stateHome;
             std::filesystem::create_directories(state.parent_path());
             std::filesystem::create_symlink(home.path() / "disk", state);
             return "it cannot start until " + state.string() + " leads to a folder (it leads to " +
                    (home.path() / "disk").string() + ", which is not there)";
         },
         false},
        {"the unit's program gone",
         [](const TestHome& home) {
             const auto program = home.path() / "build/orviad";
             home.write(".config/systemd/user/orviad.service", DaemonInstaller::unit(program).render());
             return "its program " + program.string() +
                    " is gone; run `orvia daemon install` from the Orvia you use now";
         },
         false},
        {"a failed start recorded in the runtime folder",
         [](const TestHome& home) {
             const std::string line = "orviad failed to start: cannot open the log: Input/output error";
             DaemonStart::recordFailure(OrviaPaths::UserDirs::inside(home.path()), line);
             return "its last start: " + line;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome home;
        const std::string why = c.make(home);
        if (c.started) {
            EXPECT_NE(runChild({servicePath()}, home.environment()).status, 0);
        }
        const auto result = runTool({"status"}, home.environment());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, notRunningFor + "orvia: " + why + "\n");
        EXPECT_EQ(result.err.find("is waiting for"), std::string::npos);
    }
}

// A state folder the service cannot write to: the start fails, and the
// status says where and what to run. Root writes through any mode, so a
// read-only mount stands for it there; an ordinary user's folder is closed by its mode.
TEST(StatusCommand, WithAStateFolderTheServiceCannotWriteToItSaysSoWithWhatToRun) {
    TestHome home;
    const auto folder = OrviaPaths::supportDir(OrviaPaths::UserDirs::inside(home.path()));
    const std::vector<std::string> startThenAsk{servicePath(), toolPath()};
    std::string why;
    ChildResult result;
    if (::geteuid() == 0) {
        result = runChild({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                           "mount --bind -o ro \"$1\" \"$1\" || exit 9; \"$2\" >/dev/null; exec \"$3\" status", "sh",
                           folder.string(), servicePath(), toolPath()},
                          home.environment());
        why = "Read-only file system; make its disk writable, ";
    } else {
        std::filesystem::permissions(folder, std::filesystem::perms(0500));
        EXPECT_NE(runChild({servicePath()}, home.environment()).status, 0);
        result = runTool({"status"}, home.environment());
        std::filesystem::permissions(folder, std::filesystem::perms(0700));
        why = "Permission denied; run `chmod u+rwx " + folder.string() + "`, ";
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, notRunningFor + "orvia: it cannot start: the service cannot write to " + folder.string() + ": " +
                              why + thenRestart + "\n");
}

} // namespace
} // namespace orvia::testing

namespace orvia::testing {
namespace {

/// What the tool says to `orvia daemon restart` and then to `orvia status`,
/// with `folder` mounted read-only in a private mount namespace; no systemd
/// user manager runs, so the restart starts the service itself. Root only.
struct ReadOnlyRun {
    ChildResult restart;
    ChildResult status;
};

ReadOnlyRun withReadOnlyFolder(const TestHome& home, const std::filesystem::path& folder) {
    // Each command's standard error ends with a line of its own.
    const auto result = runChild({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                  "mount --bind -o ro \"$1\" \"$1\" || exit 9; \"$2\" daemon restart; echo \"=$?\" >&2; "
                                  "\"$2\" status; echo \"=$?\" >&2",
                                  "sh", folder.string(), toolPath()},
                                 home.environment());
    ReadOnlyRun run;
    const auto end = result.err.find("=");
    run.restart.err = result.err.substr(0, end);
    run.restart.status = std::stoi(result.err.substr(end + 1));
    const std::string rest = result.err.substr(result.err.find('\n', end) + 1);
    run.status.err = rest.substr(0, rest.rfind("="));
    run.status.status = std::stoi(rest.substr(rest.rfind("=") + 1));
    return run;
}

// A runtime folder or a state disk mounted read-only stays so until the user
// acts: the start ends for good, and both the restart and the status name it
// with what to run.
TEST(StatusCommand, AReadOnlyRuntimeFolderOrStateDiskIsNamedWithWhatToRun) {
    if (!runsAsRoot("read-only bind mounts in a private mount namespace")) return;
    struct Case {
        const char* name;
        /// The folder mounted read-only; the cause the restart and the status name.
        std::function<std::pair<std::filesystem::path, std::string>(const TestHome&)> make;
        /// What the status says first, where it finds the cause itself.
        std::function<std::string(const TestHome&)> statusLine;
    };
    const auto dirs = [](const TestHome& home) { return OrviaPaths::UserDirs::inside(home.path()); };
    const std::vector<Case> cases{
        {"the runtime folder",
         [&](const TestHome& home) {
             const auto runtime = dirs(home).runtimeDir;
             std::filesystem::create_directories(runtime);
             std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
             return std::pair{runtime, "cannot use " + (runtime / "orvia/orviad.sock").string() +
                                           ": Read-only file system: " + runtime.string() +
                                           " is read-only; make its disk writable, then run `orvia daemon restart`"};
         },
         {}},
        {"the runtime folder's orvia folder",
         [&](const TestHome& home) {
             const auto folder = dirs(home).runtimeDir / "orvia";
             std::filesystem::create_directories(folder);
             std::filesystem::permissions(dirs(home).runtimeDir, std::filesystem::perms::owner_all);
             std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
             return std::pair{folder, "cannot use " + (folder / "orviad.sock").string() + ": Read-only file system: " +
                                          folder.string() +
                                          " is read-only; make its disk writable, then run `orvia daemon restart`"};
         },
         {}},
        {"the state disk",
         [&](const TestHome& home) {
             const auto state = dirs(home).stateHome;
             const auto folder = OrviaPaths::supportDir(dirs(home));
             const auto lock = OrviaPaths::instanceLock(dirs(home));
             return std::pair{state, "cannot use " + lock.string() + ": Read-only file system: " + folder.string() +
                                         " is read-only; make its disk writable, then run `orvia daemon restart`"};
         },
         [&](const TestHome& home) {
             return "it cannot start: the service cannot write to " + OrviaPaths::supportDir(dirs(home)).string() +
                    ": Read-only file system; make its disk writable, " + thenRestart;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome home;
        const auto [folder, cause] = c.make(home);
        const auto run = withReadOnlyFolder(home, folder);
        const std::string line = std::string(DaemonStart::failurePrefix) + cause;
        EXPECT_EQ(run.restart.status, 1);
        EXPECT_EQ(run.restart.err, "orvia: the background service stopped as it started: " + line + "\n");
        EXPECT_EQ(run.status.status, 1);
        EXPECT_EQ(run.status.err,
                  notRunningFor + "orvia: " + (c.statusLine ? c.statusLine(home) : "its last start: " + line) + "\n");
        // Once the disk is writable again (outside the namespace it always was), the advice goes.
        const auto after = runTool({"status"}, home.environment());
        EXPECT_EQ(after.err, notRunning);
    }
}

// A socket path the system cannot take is said as such: nothing was asked.
TEST(StatusCommand, ASocketPathTooLongIsSaidAsSuch) {
    TestHome home;
    const auto runtime = home.path() / std::string(100, 'r');
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const auto socket = runtime / "orvia/orviad.sock";
    const auto result = runTool({"status"}, home.environment({{"XDG_RUNTIME_DIR", runtime.string()}}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "orvia: the background service cannot be reached: its socket path " + socket.string() +
                              " is too long for the system (at most 103 bytes); give it a shorter XDG_RUNTIME_DIR (or "
                              "XDG_STATE_HOME, where it has no runtime folder)\n");
}

} // namespace
} // namespace orvia::testing
