// The service's own files that the trust rule refuses: a link out of the
// folder, or a file others can write. None is read or written through.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LogCapture.hpp"
#include "OrviaDaemon/FrozenStore.hpp"
#include "OrviaDaemon/Journal.hpp"
#include "OrviaDaemon/LogOutput.hpp"
#include "OrviaDaemon/OpenRunStore.hpp"
#include "OrviaFiles/FileBackup.hpp"
#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/FileText.hpp"

namespace orvia {
namespace {

namespace fs = std::filesystem;
using testing::readFileText;
using testing::TemporaryDirectory;
using testing::writeFileText;

enum class Fault { link, writableByOthers };

struct Planted {
    const char* name;
    Fault fault;
    /// After "will not use <file>: ".
    std::string why;
};

const std::vector<Planted> faults{
    {"a link out of the folder", Fault::link, "it is a symbolic link; remove the link"},
    {"writable by others", Fault::writableByOthers, "other users can write to it (mode 666); run `chmod 600 "},
};

struct RefusedFileTests : ::testing::Test {
    TemporaryDirectory folder;
    TemporaryDirectory elsewhere;

    RefusedFileTests() {
        fs::create_directories(folder.path() / "proc");
        writeFileText(folder.path() / "proc/stat", "cpu  1 2 3\nbtime 1000000000\n");
    }

    /// `text` at `file` as `fault` has it; returns where the text lies: the
    /// link's target, or the file itself.
    fs::path plant(const fs::path& file, const std::string& text, Fault fault) {
        fs::remove(file);
        const fs::path behind = fault == Fault::link ? elsewhere.path() / file.filename() : file;
        writeFileText(behind, text);
        if (fault == Fault::link) fs::create_symlink(behind, file);
        else fs::permissions(file, fs::perms(0666));
        return behind;
    }

    static std::string refusal(const fs::path& file, const Planted& planted) {
        return "will not use " + file.string() + ": " + planted.why +
               (planted.fault == Fault::writableByOthers ? file.string() + "`" : "");
    }
};

TEST_F(RefusedFileTests, ARefusedRunsFileIsNeitherReadNorWrittenThrough) {
    const fs::path file = folder.path() / "runs.json";
    for (const auto& planted : faults) {
        SCOPED_TRACE(planted.name);
        // Not JSON: read, it would be logged as broken and copied aside.
        const fs::path behind = plant(file, "[{", planted.fault);
        testing::LogCapture log;
        OpenRunStore store(file, folder.path(), [](int32_t) { return true; }, ::getuid());
        const auto found = store.takeUp();
        EXPECT_TRUE(found.alive.empty());
        EXPECT_TRUE(found.gone.empty());
        const std::string why = refusal(file, planted) + "; the service started without it";
        EXPECT_EQ(log.lines(), std::vector<std::string>{why});
        EXPECT_EQ(store.refusal(), why);
        EXPECT_EQ(store.problem(), std::nullopt);
        EXPECT_FALSE(fs::exists(FileBackup::path(file)));

        PolicyEngine engine{PolicySettings{}, SystemSnapshot::unknown()};
        store.record(engine.runs(), Date());
        EXPECT_EQ(readFileText(file), "[]");
        EXPECT_FALSE(fs::is_symlink(file));
        if (planted.fault == Fault::link) {
            EXPECT_EQ(readFileText(behind), "[{");
        }
    }
}

TEST_F(RefusedFileTests, ARefusedStateFileIsNeitherReadNorWrittenThrough) {
    const fs::path file = folder.path() / "state.json";
    for (const auto& planted : faults) {
        SCOPED_TRACE(planted.name);
        const std::string text = R"({"claude:a1":[4242]})";
        const fs::path behind = plant(file, text, planted.fault);
        std::vector<int32_t> signalled;
        testing::LogCapture log;
        FrozenStore store(file, ProcessHost{.root = folder.path(), .sendSignal = [&](int32_t pid, int) {
                                                signalled.push_back(pid);
                                                return 0;
                                            }});
        const std::string why = refusal(file, planted) + "; the service started without it";
        EXPECT_EQ(store.refusal(), why);
        EXPECT_EQ(store.problem(), std::nullopt);
        EXPECT_TRUE(store.frozen().empty());
        store.thawAll();
        EXPECT_TRUE(signalled.empty());
        EXPECT_EQ(log.lines(), std::vector<std::string>{why});
        EXPECT_EQ(readFileText(file), "{}");
        EXPECT_FALSE(fs::is_symlink(file));
        if (planted.fault == Fault::link) {
            EXPECT_EQ(readFileText(behind), text);
        }
    }
}

TEST_F(RefusedFileTests, ARefusedJournalIsNeitherReadNorAppendedToAndSaysWhyOnce) {
    const fs::path file = folder.path() / "journal.jsonl";
    const JournalEntry entry{.date = dateFromSeconds(1772373909), .kind = JournalEntry::Kind::power, .reason = "x"};
    const std::string line = OrviaJSON::encode(toJSON(entry), false) + "\n";
    for (const auto& planted : faults) {
        SCOPED_TRACE(planted.name);
        const fs::path behind = plant(file, line, planted.fault);
        Journal journal(file);
        EXPECT_TRUE(journal.entries(Date()).empty());
        testing::LogCapture log;
        journal.append(entry);
        journal.append(entry);
        const std::string why = refusal(file, planted) + "; journal entries are not written to it";
        EXPECT_EQ(log.lines(), std::vector<std::string>{why});
        EXPECT_EQ(journal.refusal(), why);
        EXPECT_EQ(journal.problem(), std::nullopt);
        EXPECT_EQ(readFileText(behind), line);
    }
}

// Rotation moves and deletes only the user's own files: a refused journal
// stays where it is, with the history beside it, and a refused older
// generation is neither deleted nor replaced.
TEST_F(RefusedFileTests, ARotationMovesAndDeletesNoRefusedGeneration) {
    const fs::path file = folder.path() / "journal.jsonl";
    const fs::path older = folder.path() / "journal.jsonl.1";
    const JournalEntry entry{.date = dateFromSeconds(1772373909), .kind = JournalEntry::Kind::power, .reason = "x"};
    const std::string line = OrviaJSON::encode(toJSON(entry), false) + "\n";
    auto ownFile = [&](const fs::path& path, std::uintmax_t size) {
        fs::remove(path);
        writeFileText(path, line);
        fs::permissions(path, fs::perms(0600));
        fs::resize_file(path, size);
    };
    for (const auto& planted : faults) {
        SCOPED_TRACE(planted.name);
        {
            ownFile(older, line.size());
            const fs::path behind = plant(file, line, planted.fault);
            fs::resize_file(behind, Journal::rotationBound + 1);
            testing::LogCapture log;
            Journal journal(file);
            journal.append(entry);
            const std::string why = refusal(file, planted) + "; journal entries are not written to it";
            EXPECT_EQ(log.lines(), std::vector<std::string>{why});
            EXPECT_EQ(journal.refusal(), why);
            EXPECT_EQ(readFileText(older), line);
            EXPECT_EQ(fs::file_size(behind), Journal::rotationBound + 1);
        }
        {
            ownFile(file, Journal::rotationBound + 1);
            const fs::path behind = plant(older, line, planted.fault);
            testing::LogCapture log;
            Journal journal(file);
            journal.append(entry);
            journal.append(entry);
            const std::string why = refusal(older, planted) + "; it is left out of reports and the journal is not rotated";
            EXPECT_EQ(log.lines(), std::vector<std::string>{why});
            EXPECT_EQ(journal.refusal(), why);
            EXPECT_EQ(readFileText(behind), line);
            EXPECT_EQ(fs::is_symlink(older), planted.fault == Fault::link);
            // A line feed first: the file ends inside a line.
            EXPECT_EQ(fs::file_size(file), Journal::rotationBound + 2 + 2 * line.size());
        }
    }
    // An older generation of the user's own is replaced.
    ownFile(older, line.size());
    Journal journal(file);
    journal.append(entry);
    EXPECT_EQ(journal.refusal(), std::nullopt);
    EXPECT_GT(fs::file_size(older), Journal::rotationBound);
    EXPECT_EQ(readFileText(file), line);
}

// The service opens its log itself: never a refused one, and its rotation
// deletes no refused older generation.
TEST_F(RefusedFileTests, TheServiceWritesItsLogOnlyToItsOwnFileAndRotatesItOnlyOverItsOwn) {
    const fs::path file = folder.path() / "orviad.log";
    const fs::path older = folder.path() / "orviad.log.1";
    for (const auto& planted : faults) {
        SCOPED_TRACE(planted.name);
        const fs::path theirs = plant(file, "theirs\n", planted.fault);
        EXPECT_EQ(LogOutput::writeToOwnFile(file), refusal(file, planted) + "; nothing is written to it");
        EXPECT_EQ(readFileText(theirs), "theirs\n");

        fs::remove(file);
        const fs::path behind = plant(older, "history\n", planted.fault);
        EXPECT_EQ(LogOutput::writeToOwnFile(file), std::nullopt);
        LogOutput::rotateFromNowOn();
        EXPECT_EQ(testing::permissionBits(file), 0600u);
        fs::resize_file(file, Journal::rotationBound + 1);
        Log::info("past the bound");
        Log::info("still past it");
        Log::setSink(nullptr);
        // Said once, and told meanwhile.
        const std::string why = refusal(older, planted) + "; the log is not rotated";
        EXPECT_EQ(LogOutput::rotationProblem(), why);
        const std::string text = readFileText(file);
        EXPECT_NE(text.find(" " + why + "\n"), std::string::npos);
        EXPECT_EQ(text.find(why), text.rfind(why));
        EXPECT_EQ(readFileText(behind), "history\n");
        EXPECT_EQ(fs::is_symlink(older), planted.fault == Fault::link);
        EXPECT_TRUE(text.ends_with(" still past it\n"));
        fs::remove(file);
    }
    // The user's own older generation is replaced, and the log goes on in a new file.
    fs::remove(older);
    writeFileText(older, "history\n");
    fs::permissions(older, fs::perms(0600));
    ASSERT_EQ(LogOutput::writeToOwnFile(file), std::nullopt);
    LogOutput::rotateFromNowOn();
    fs::resize_file(file, Journal::rotationBound + 1);
    Log::info("rotated");
    Log::setSink(nullptr);
    EXPECT_EQ(fs::file_size(older), Journal::rotationBound + 1);
    EXPECT_TRUE(readFileText(file).ends_with(" rotated\n"));
    EXPECT_LT(fs::file_size(file), 100u);
}

// Something else in the log's place, or in its older generation's, stays
// until the user removes it: each is named with what to run.
TEST_F(RefusedFileTests, AFolderInPlaceOfTheLogOrItsOlderGenerationIsNamedWithWhatToRun) {
    const fs::path file = folder.path() / "orviad.log";
    const fs::path older = folder.path() / "orviad.log.1";
    fs::create_directory(file);
    EXPECT_EQ(LogOutput::writeToOwnFile(file), "cannot use " + file.string() + ": a folder is in its place; run `rm -r " +
                                                   file.string() + "`; nothing is written to it");
    fs::remove(file);

    fs::create_directory(older);
    ASSERT_EQ(LogOutput::writeToOwnFile(file), std::nullopt);
    LogOutput::rotateFromNowOn();
    fs::resize_file(file, Journal::rotationBound + 1);
    Log::info("past the bound");
    Log::setSink(nullptr);
    const std::string why = "cannot use " + older.string() + ": a folder is in its place; run `rm -r " + older.string() +
                            "`; the log is not rotated";
    EXPECT_EQ(LogOutput::rotationProblem(), why);
    EXPECT_NE(readFileText(file).find(" " + why + "\n"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(older));
}

// The log is moved only by the copy that runs, and then only the file it has
// open: a file moved away from its name by someone else is left to them, and
// the lines go on in a new file at its name.
TEST_F(RefusedFileTests, TheLogMovesOnlyOnceItIsTheServicesAndOnlyTheFileItHasOpen) {
    const fs::path file = folder.path() / "orviad.log";
    const fs::path older = folder.path() / "orviad.log.1";
    ASSERT_EQ(LogOutput::writeToOwnFile(file), std::nullopt);
    fs::resize_file(file, Journal::rotationBound + 1);
    Log::info("before the lock");
    EXPECT_FALSE(fs::exists(older));
    EXPECT_GT(fs::file_size(file), Journal::rotationBound);

    LogOutput::rotateFromNowOn();
    fs::rename(file, older);
    writeFileText(file, "");
    fs::permissions(file, fs::perms(0600));
    Log::info("at its name");
    const auto moved = fs::file_size(older);
    EXPECT_TRUE(readFileText(file).ends_with(" at its name\n"));
    fs::remove(file);
    Log::info("made anew");
    Log::setSink(nullptr);
    EXPECT_TRUE(readFileText(file).ends_with(" made anew\n"));
    EXPECT_EQ(fs::file_size(older), moved);
    EXPECT_EQ(LogOutput::rotationProblem(), std::nullopt);
}

// The service's output goes to the log file however it was opened (systemd
// follows a link there): one refused is written to no more.
TEST_F(RefusedFileTests, OutputToARefusedLogGoesNowhere) {
    const fs::path file = folder.path() / "orviad.log";
    for (const auto& planted : faults) {
        SCOPED_TRACE(planted.name);
        const fs::path behind = plant(file, "", planted.fault);
        FileDescriptor output(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        ASSERT_GE(output.get(), 0);
        EXPECT_EQ(LogOutput::keepToOwnFile(file, TrustRule(), output.get(), output.get()),
                  refusal(file, planted) + "; nothing is written to it");
        ASSERT_EQ(::write(output.get(), "line\n", 5), 5);
        EXPECT_EQ(readFileText(behind), "");
    }
    // The user's own log is left as it is.
    fs::remove(file);
    writeFileText(file, "");
    fs::permissions(file, fs::perms(0600));
    FileDescriptor output(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    EXPECT_EQ(LogOutput::keepToOwnFile(file, TrustRule(), output.get(), output.get()), std::nullopt);
    ASSERT_EQ(::write(output.get(), "line\n", 5), 5);
    EXPECT_EQ(readFileText(file), "line\n");
}

} // namespace
} // namespace orvia
