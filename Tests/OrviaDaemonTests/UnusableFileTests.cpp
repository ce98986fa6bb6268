// The service's own files that cannot serve for a cause the trust rule does
// not judge (a folder in a file's place, a file the user may not open, a full
// disk): each says why and what to run, once in the log, until it serves.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LogCapture.hpp"
#include "OrviaDaemon/FileProblem.hpp"
#include "OrviaDaemon/FrozenStore.hpp"
#include "OrviaDaemon/Journal.hpp"
#include "OrviaDaemon/OpenRunStore.hpp"
#include "OrviaFiles/FileFailure.hpp"
#include "OrviaKit/UntrustedFileError.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/FileText.hpp"
#include "TestSupport/NeedsRoot.hpp"

namespace orvia {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;
using testing::writeFileText;

struct UnusableFileTests : ::testing::Test {
    TemporaryDirectory folder;

    UnusableFileTests() {
        fs::create_directories(folder.path() / "proc");
        writeFileText(folder.path() / "proc/stat", "cpu  1 2 3\nbtime 1000000000\n");
    }

    /// A folder, with something in it, where `file` should be.
    static void folderAt(const fs::path& file) {
        fs::create_directories(file / "inside");
        fs::permissions(file, fs::perms(0700));
    }
};

TEST_F(UnusableFileTests, TheCauseIsFoundAtTheFilesPlaceWithWhatToRun) {
    const fs::path file = folder.path() / "runs.json";
    const std::string path = file.string();
    struct Case {
        const char* name;
        std::function<void()> plant;
        int code;
        std::string why; // after "cannot use <file>: "
    };
    const std::vector<Case> cases{
        {"a folder", [&] { folderAt(file); }, EISDIR, "a folder is in its place; run `rm -r " + path + "`"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, EINVAL,
         "it is not a regular file; run `rm " + path + "`"},
        {"the user's own file closed by its mode",
         [&] {
             writeFileText(file, "");
             fs::permissions(file, fs::perms(0400));
         },
         EACCES, "Permission denied: its mode is 400; run `chmod 600 " + path + "`"},
        {"no file, and a folder closed to the user", [] {}, EACCES,
         "Permission denied: its folder is closed to the service; run `chmod u+rwx " + folder.path().string() + "`"},
        {"a full disk", [&] { writeFileText(file, ""); }, ENOSPC,
         "No space left on device; free some space on its disk"},
        {"a disk mounted read-only", [] {}, EROFS, "Read-only file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file);
        c.plant();
        // As a replace fails: naming its temporary file, which the text leaves out.
        const auto error = fileFailure(c.code, "cannot create", folder.path() / ".runs.json.orvia-0123456789ab");
        EXPECT_EQ(FileProblem::describe(file, error), "cannot use " + path + ": " + c.why);
    }
    // A refusal names the file and the remedy itself.
    EXPECT_EQ(FileProblem::describe(file, UntrustedFileError("will not use x: why")), "will not use x: why");
}

// A file where a folder on the way should be is named, however far above.
TEST_F(UnusableFileTests, AFileInAFoldersPlaceOnTheWayIsToBeRemoved) {
    const fs::path blocker = folder.path() / "orvia";
    writeFileText(blocker, "");
    const fs::path file = blocker / "deeper/orviad.sock";
    EXPECT_EQ(FileProblem::describe(file, fileFailure(ENOTDIR, "cannot open", file)),
              "cannot use " + file.string() + ": Not a directory: " + blocker.string() + " is not a folder; run `rm " +
                  blocker.string() + "`");
}

TEST_F(UnusableFileTests, AnotherUsersFileIsToBeTakenBack) {
    ORVIA_NEEDS_ROOT("makes a file of another user");
    const fs::path file = folder.path() / "journal.jsonl";
    writeFileText(file, "");
    ASSERT_EQ(::chown(file.c_str(), 64151, 64151), 0);
    EXPECT_EQ(FileProblem::describe(file, fileFailure(EACCES, "cannot open", file)),
              "cannot use " + file.string() + ": Permission denied: it belongs to another user (uid 64151); run `sudo chown $USER " +
                  file.string() + "`");
}

// However often the service tries the file, the log says the cause once;
// the status names it until the file serves again, which the log says too.
TEST_F(UnusableFileTests, AFolderInAFilesPlaceIsSaidOnceAndNamedUntilTheFileServes) {
    struct Case {
        const char* file;
        /// Uses the file as the service does.
        std::function<void()> use;
        /// The store's problem and refusal: a folder in a file's place is no refusal.
        std::function<std::optional<std::string>()> problem;
        std::function<std::optional<std::string>()> refusal;
        const char* consequence;
    };
    auto journal = std::make_shared<Journal>(folder.path() / "journal.jsonl");
    const JournalEntry entry{.date = dateFromSeconds(1772373909), .kind = JournalEntry::Kind::power, .reason = "x"};
    auto runs = std::make_shared<OpenRunStore>(folder.path() / "runs.json", folder.path(), [](int32_t) { return true; },
                                               ::getuid());
    PolicyEngine engine{PolicySettings{}, SystemSnapshot::unknown()};
    std::shared_ptr<FrozenStore> frozen;
    const RunKey run{AgentKind("claude"), "a"};
    const std::vector<Case> cases{
        {"journal.jsonl", [&] { journal->append(entry); }, [&] { return journal->problem(); },
         [&] { return journal->refusal(); }, "journal entries are not written to it"},
        {"journal.jsonl.1", [&] { journal->append(entry); }, [&] { return journal->problem(); },
         [&] { return journal->refusal(); }, "it is left out of reports and the journal is not rotated"},
        {"runs.json", [&] { runs->record(engine.runs(), Date()); }, [&] { return runs->problem(); },
         [&] { return runs->refusal(); }, "open runs are not saved to it"},
        {"state.json",
         [&] {
             // Made at the first use: loading, it reads the file.
             if (!frozen) frozen = std::make_shared<FrozenStore>(folder.path() / "state.json",
                                                                 ProcessHost{.root = folder.path()});
             frozen->add(run, {});
         },
         [&] { return frozen->problem(); }, [&] { return frozen->refusal(); }, "the processes it stops are not recorded in it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = folder.path() / c.file;
        folderAt(file);
        testing::LogCapture log;
        for (int time = 0; time < 3; ++time) c.use();
        const std::string why = "cannot use " + file.string() + ": a folder is in its place; run `rm -r " +
                                file.string() + "`; " + c.consequence;
        EXPECT_EQ(c.problem(), why);
        EXPECT_EQ(c.refusal(), std::nullopt);
        EXPECT_EQ(log.lines(), std::vector<std::string>{why});

        fs::remove_all(file);
        log.clear();
        c.use();
        c.use();
        EXPECT_EQ(c.problem(), std::nullopt);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"can use " + file.string() + " again"});
    }
}

// A file the start could not read is named for the service's life: what it
// held was not taken up, even once saves succeed.
TEST_F(UnusableFileTests, AFileTheStartCouldNotReadStaysNamedAfterASave) {
    const fs::path file = folder.path() / "state.json";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    testing::LogCapture log;
    FrozenStore store(file, ProcessHost{.root = folder.path()});
    const std::string why = "cannot use " + file.string() + ": it is not a regular file; run `rm " + file.string() +
                            "`; the service started without it";
    EXPECT_EQ(store.problem(), why);
    store.thawAll();
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(store.problem(), why);
    EXPECT_EQ(store.refusal(), std::nullopt);
    EXPECT_EQ(log.lines(), std::vector<std::string>{why});
}

} // namespace
} // namespace orvia
