// The service's own files that it cannot use, whatever the cause (a folder
// in a file's place, a file the user may not open): each is named on the
// status's "Files:" line with what to run, and said once in the log however
// often the service tries it again.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEnd/ChildProcess.hpp"
#include "EndToEnd/PrivateAccounts.hpp"
#include "EndToEnd/ProgramsForAnotherUser.hpp"
#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "EndToEnd/ToolUnderTest.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "TestSupport/FileText.hpp"
#include "TestSupport/NeedsRoot.hpp"

namespace orvia::testing {
namespace {

namespace fs = std::filesystem;

/// Hook events of one run: each makes the service add to its journal and
/// save its open runs again.
const std::vector<std::string> kinds{"promptSubmitted", "turnStopped", "promptSubmitted", "sessionEnded"};

/// Checks that `status`, the text `orvia status` printed, names `problem` on
/// a "Files:" line, and that the service's log says it exactly once.
void expectNamedOnce(const std::string& status, const ServiceUnderTest& service, const std::string& problem) {
    EXPECT_NE(status.find("\nFiles: " + problem + "\n"), std::string::npos) << status;
    EXPECT_EQ(std::ranges::count(service.lines(), problem), 1) << service.output();
}

std::string folderFor(const fs::path& file) {
    return "cannot use " + file.string() + ": a folder is in its place; run `rm -r " + file.string() + "`";
}

TEST(UnusableFile, AFolderInAFilesPlaceIsNamedInTheStatusWithWhatToRunAndLoggedOnce) {
    struct Case {
        const char* file;
        /// What the service goes without.
        const char* consequence;
    };
    const std::vector<Case> cases{
        {"runs.json", "open runs are not saved to it"},
        {"state.json", "the processes it stops are not recorded in it"},
        {"journal.jsonl", "journal entries are not written to it"},
        {"journal.jsonl.1", "it is left out of reports and the journal is not rotated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ServiceHome home;
        const fs::path file = OrviaPaths::supportDir(home.dirs()) / c.file;
        fs::create_directories(file / "inside");
        // Whatever the umask: a folder others may write is refused for that.
        fs::permissions(file, fs::perms(0700));
        ServiceUnderTest service(home);
        ASSERT_TRUE(service.ready());
        for (const auto& kind : kinds) ASSERT_EQ(service.request(hookLine("a", kind)), R"({"ok":{}})") << kind;
        const auto status = runTool({"status"}, home.environment());
        EXPECT_EQ(status.status, 0) << status.err;
        expectNamedOnce(status.out, service, folderFor(file) + "; " + c.consequence);
    }
}

// Once the folder is gone, the line goes too, and the log says the file
// serves again.
TEST(UnusableFile, TheLineGoesOnceTheFileServesAgain) {
    ServiceHome home;
    const fs::path file = OrviaPaths::supportDir(home.dirs()) / "runs.json";
    fs::create_directories(file);
    fs::permissions(file, fs::perms(0700));
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    const std::string problem = folderFor(file) + "; open runs are not saved to it";
    ASSERT_EQ(status(service).fileProblems, std::vector<std::string>{problem});
    fs::remove(file);
    ASSERT_EQ(service.request(hookLine("a", "promptSubmitted")), R"({"ok":{}})");
    EXPECT_EQ(status(service).fileProblems, std::vector<std::string>{});
    EXPECT_TRUE(service.logged("can use " + file.string() + " again"));
    EXPECT_TRUE(fs::is_regular_file(file));
}

// Root opens any file, so the service runs as a made-up user here, and the
// journal is another's, private to them.
TEST(UnusableFile, AJournalOfAnotherUserIsNamedInTheStatusAndLoggedOnce) {
    ORVIA_NEEDS_ROOT("runs the service as a made-up user beside another user's file");
    constexpr uid_t user = 64141, other = 64142;
    const PrivateAccounts accounts({"orviauf:x:64141:64141::/nonexistent:/bin/sh"}, {"orviauf:x:64141:"});
    const ProgramsForAnotherUser programs;
    auto as = [&](std::vector<std::string> arguments) { return accounts.command(user, user, "022", arguments); };
    ServiceHome home;
    const fs::path file = OrviaPaths::journal(home.dirs());
    writeFileText(file, "");
    ASSERT_EQ(::chown(file.c_str(), other, other), 0);
    fs::permissions(file, fs::perms(0600));
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        if (entry.path() != file) {
            ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0);
        }
    }
    ASSERT_EQ(::chown(home.path().c_str(), user, user), 0);

    ServiceUnderTest service(home, {}, as({programs.service()}));
    auto tool = [&](const std::vector<std::string>& arguments, const std::string& input = "") {
        std::vector<std::string> command{programs.tool()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runChild(as(command), home.environment(), input);
    };
    ChildResult status;
    ASSERT_TRUE(eventually([&] { return (status = tool({"status"})).status == 0; })) << status.err;
    for (const char* event : {"UserPromptSubmit", "Stop", "UserPromptSubmit"}) {
        const auto hook = tool({"hook", "--agent", "claude"},
                               std::string(R"({"hook_event_name":")") + event + R"(","session_id":"s1","cwd":"/w/app"})");
        EXPECT_EQ(hook.status, 0) << hook.err;
    }
    status = tool({"status"});
    EXPECT_EQ(status.status, 0) << status.err;
    expectNamedOnce(status.out, service,
                    "cannot use " + file.string() + ": Permission denied: it belongs to another user (uid 64142); run " +
                        "`sudo chown $USER " + file.string() + "`; journal entries are not written to it");
    EXPECT_EQ(readFileText(file), "");
}

// The same for the user's own file that its mode closes to them; root would
// open it all the same.
TEST(UnusableFile, AJournalTheUserMayNotOpenIsNamedInTheStatusAndLoggedOnce) {
    if (::geteuid() == 0) GTEST_SKIP() << "root opens a file whatever its mode; the test beside runs as root";
    ServiceHome home;
    const fs::path file = OrviaPaths::journal(home.dirs());
    writeFileText(file, "");
    fs::permissions(file, fs::perms::none);
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    for (const auto& kind : kinds) ASSERT_EQ(service.request(hookLine("a", kind)), R"({"ok":{}})") << kind;
    const auto status = runTool({"status"}, home.environment());
    EXPECT_EQ(status.status, 0) << status.err;
    expectNamedOnce(status.out, service,
                    "cannot use " + file.string() + ": Permission denied: its mode is 000; run `chmod 600 " +
                        file.string() + "`; journal entries are not written to it");
    fs::permissions(file, fs::perms(0600));
}

} // namespace
} // namespace orvia::testing
