/*
 * Tests BundledBinaries, which copies shipped programs from a source folder into an install
 * folder. When a copy changed and the service is installed, it restarts the service once, and it
 * reports failures through a log callback. The helpers here write files with a given mode, read
 * them back, and get or set modification times, modes and inode numbers through POSIX calls. Each
 * test can thus set up an install state and then inspect the exact bytes, times and directory
 * listing sync leaves. A parameterized table covers when a copy counts as up to date. Further
 * tests cover failed renames, unwritable folders, two concurrent syncs, objcopy stripping,
 * choosing the source folder and refusing files others can write.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "OrviaMenu/BundledBinaries.hpp"
#include "OrviaMenuTests/ElfSections.hpp"

namespace orvia {
namespace {

namespace fs = std::filesystem;
using testing::hasDebugSections;
using testing::TemporaryDirectory;

// Creates the parent folders, overwrites the file, then sets the mode with chmod, which the umask
// does not affect, so the file gets exactly the mode asked for.
void writeFile(const fs::path& path, const std::string& bytes, mode_t mode = 0755) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; for a file that does not exist the stream fails at once and
    // the result is empty.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the modification time to the nanosecond; if stat fails, the zeroed struct yields zero
// seconds and zero nanoseconds.
struct timespec modifiedAt(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}

void setModified(const fs::path& path, struct timespec time) {
    // UTIME_OMIT in the first slot leaves the access time as it is, so only the modification time
    // changes.
    const struct timespec times[2] = {{0, UTIME_OMIT}, time};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// timespec has no equality operator of its own, so both seconds and nanoseconds are compared here.
bool operator==(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type bits, so a plain executable reads as 0755.
    return info.st_mode & 07777;
}

/// Names in `dir`, so stray temporary files show.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Sorting makes the listing independent of directory order, so it can be compared against a
    // sorted expected list.
    std::sort(names.begin(), names.end());
    return names;
}

// One row of the sync table. sources maps each shipped name to its bytes, and changed and restarts
// are the expected return value and number of restart calls. after holds the expected bytes of
// every file left in the install folder.
struct SyncCase {
    std::string name;
    std::map<std::string, std::string> sources;
    /// Installed before the sync: contents and mode.
    std::map<std::string, std::pair<std::string, mode_t>> installed;
    // The value the serviceInstalled callback returns during this case.
    bool serviceInstalled;
    /// Installed copies that carry their source's modification time, as an
    /// earlier launch leaves them; the others are an hour older.
    std::set<std::string> sameTime;
    int changed;
    int restarts;
    std::map<std::string, std::string> after;
};

// Each parameter runs BringsCopiesUpToDate once in its own temporary folder.
class BundledBinariesSyncTest : public ::testing::TestWithParam<SyncCase> {};

TEST_P(BundledBinariesSyncTest, BringsCopiesUpToDate) {
    const SyncCase& c = GetParam();
    TemporaryDirectory dir;
    const fs::path source = dir.path() / "libexec";
    const fs::path destination = dir.path() / "home" / ".orvia" / "bin";
    fs::create_directories(source);
    // writeFile gives every source mode 0755.
    for (const auto& [name, bytes] : c.sources) writeFile(source / name, bytes);
    for (const auto& [name, file] : c.installed) {
        writeFile(destination / name, file.first, file.second);
        // Names in sameTime get the source's exact time. Every other copy keeps its own, later
        // write time moved back 3600 seconds, so its time differs from the source's.
        struct timespec time = c.sameTime.count(name) ? modifiedAt(source / name) : modifiedAt(destination / name);
        if (!c.sameTime.count(name)) time.tv_sec -= 3600;
        setModified(destination / name, time);
    }

    int restarts = 0;
    std::vector<std::string> logs;
    // Designated initializers must follow the options' member order. The lambdas capture by
    // reference to count restarts and collect log lines.
    const int changed = BundledBinaries::sync({
        .source = source,
        .destination = destination,
        .serviceInstalled = [&] { return c.serviceInstalled; },
        .restartService = [&] { ++restarts; },
        .log = [&](const std::string& line) { logs.push_back(line); },
    });

    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(restarts, c.restarts);
    // No row of the table is expected to log anything.
    EXPECT_TRUE(logs.empty());
    std::vector<std::string> expectedNames;
    for (const auto& [name, bytes] : c.after) {
        expectedNames.push_back(name);
        EXPECT_EQ(readFile(destination / name), bytes) << name;
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    // The exact listing shows that no temporary file was left behind and nothing extra was
    // installed.
    EXPECT_EQ(entries(destination), expectedNames);
    for (const auto& [name, bytes] : c.sources) {
        // The expected mode is the installed one when the copy already had the shipped bytes or
        // the source's time, and 0755 otherwise. In ModeOnlyDifference, orvia keeps 0644 because
        // its bytes match.
        const bool wasKept = c.installed.count(name) && (c.installed.at(name).first == bytes || c.sameTime.count(name));
        EXPECT_EQ(modeOf(destination / name), wasKept ? c.installed.at(name).second : 0755u) << name;
        // Every copy that is the shipped program carries its time, so the
        // next launch compares no bytes.
        if (c.after.at(name) == bytes) {
            EXPECT_TRUE(modifiedAt(destination / name) == modifiedAt(source / name)) << name;
        }
    }
}

// "service 1" and "service 2" are both 9 bytes, while "service 10" is 10, which is what separates
// the same-size and other-size rows below.
const std::map<std::string, std::string> shipped = {{"orvia", "tool 2"}, {"orviad", "service 2"}, {"orvia-helper", "helper 2"}};
const std::map<std::string, std::pair<std::string, mode_t>> installedSame = {
    {"orvia", {"tool 2", 0755}}, {"orviad", {"service 2", 0755}}, {"orvia-helper", {"helper 2", 0755}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, BundledBinariesSyncTest,
    ::testing::Values(
        // First launch: the folder is made and all three written; no service to restart yet.
        SyncCase{"EmptyInstallFolder", shipped, {}, false, {}, 3, 0, shipped},
        SyncCase{"RerunChangesNothing", shipped, installedSame, true, {"orvia", "orviad", "orvia-helper"}, 0, 0, shipped},
        // Equal bytes at another time: left as they are, and given the shipped time.
        SyncCase{"EqualBytesAtAnotherTime", shipped, installedSame, true, {}, 0, 0, shipped},
        // The same size and time are taken as the same program, unread.
        SyncCase{"SameSizeAndTimeAreTrusted", shipped,
                 {{"orvia", {"tool 2", 0755}}, {"orviad", {"service 1", 0755}}, {"orvia-helper", {"helper 2", 0755}}},
                 true, {"orvia", "orviad", "orvia-helper"}, 0, 0,
                 {{"orvia", "tool 2"}, {"orviad", "service 1"}, {"orvia-helper", "helper 2"}}},
        // Another size is another program, whatever its time.
        SyncCase{"OtherSizeAtTheSameTime", shipped,
                 {{"orvia", {"tool 2", 0755}}, {"orviad", {"service 10", 0755}}, {"orvia-helper", {"helper 2", 0755}}},
                 true, {"orvia", "orviad", "orvia-helper"}, 1, 1, shipped},
        SyncCase{"OneProgramChangedRestartsOnce", shipped,
                 {{"orvia", {"tool 2", 0755}}, {"orviad", {"service 1", 0755}}, {"orvia-helper", {"helper 2", 0755}}},
                 true, {}, 1, 1, shipped},
        SyncCase{"ChangedButServiceNotInstalled", shipped,
                 {{"orvia", {"tool 1", 0755}}, {"orviad", {"service 2", 0755}}, {"orvia-helper", {"helper 2", 0755}}},
                 false, {}, 1, 0, shipped},
        // Only contents are compared: a mode-only difference is left alone.
        SyncCase{"ModeOnlyDifference", shipped,
                 {{"orvia", {"tool 2", 0644}}, {"orviad", {"service 2", 0755}}, {"orvia-helper", {"helper 2", 0755}}},
                 true, {}, 0, 0, shipped},
        SyncCase{"MissingSourceSkipped",
                 {{"orvia", "tool 2"}, {"orviad", "service 2"}},
                 {{"orvia-helper", {"helper 1", 0755}}},
                 true, {}, 2, 1,
                 {{"orvia", "tool 2"}, {"orviad", "service 2"}, {"orvia-helper", "helper 1"}}}),
    [](const auto& info) { return info.param.name; });

// With two programs shipped and one blocked, the failure must produce exactly one log line naming
// orviad. The failure is not counted, and the tool's change alone still restarts the service once.
TEST(BundledBinariesTest, FailedRenameIsLoggedNotCountedAndLeavesNoTemporary) {
    TemporaryDirectory dir;
    const fs::path source = dir.path() / "src";
    const fs::path destination = dir.path() / "bin";
    writeFile(source / "orvia", "tool");
    writeFile(source / "orviad", "service");
    // A non-empty folder where the service belongs: the rename over it fails.
    writeFile(destination / "orviad" / "keep", "x");

    int restarts = 0;
    std::vector<std::string> logs;
    const int changed = BundledBinaries::sync({
        .source = source,
        .destination = destination,
        .serviceInstalled = [] { return true; },
        .restartService = [&] { ++restarts; },
        .log = [&](const std::string& line) { logs.push_back(line); },
    });

    EXPECT_EQ(changed, 1);  // only the tool
    EXPECT_EQ(restarts, 1);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].rfind("Orvia: could not install orviad: ", 0), 0u) << logs[0];
    // Only orvia and the blocking orviad folder remain, so no temporary copy meant for orviad is
    // left, and the folder's content is untouched.
    EXPECT_EQ(entries(destination), (std::vector<std::string>{"orvia", "orviad"}));
    EXPECT_EQ(readFile(destination / "orviad" / "keep"), "x");
}

TEST(BundledBinariesTest, UnwritableInstallFolderCountsNothing) {
    // Root is not stopped by a directory's missing write bits, so the failure this test needs
    // would not happen.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    TemporaryDirectory dir;
    writeFile(dir.path() / "src" / "orvia", "tool");
    fs::create_directories(dir.path() / "bin");
    ::chmod((dir.path() / "bin").c_str(), 0555);
    std::vector<std::string> logs;
    int restarts = 0;
    // Nothing is installed, so the count is 0, one line is logged and the service is not
    // restarted.
    EXPECT_EQ(BundledBinaries::sync({dir.path() / "src", dir.path() / "bin", [] { return true; }, [&] { ++restarts; },
                                     [&](const std::string& line) { logs.push_back(line); }}),
              0);
    EXPECT_EQ(logs.size(), 1u);
    EXPECT_EQ(restarts, 0);
}

TEST(BundledBinariesTest, TwoSyncsAtOnceNeverTearAFile) {
    TemporaryDirectory dir;
    // Two launches shipping different builds, large enough that writes interleave.
    const std::string first(4 << 20, 'a');
    const std::string second(4 << 20, 'b');
    writeFile(dir.path() / "one" / "orviad", first);
    writeFile(dir.path() / "two" / "orviad", second);
    const fs::path destination = dir.path() / "bin";
    fs::create_directories(destination);

    std::atomic<bool> done = false;
    std::atomic<int> torn = 0;
    // The reader polls until both launchers finish. The error_code overload of exists does not
    // throw, so a file that is absent is simply skipped, and any read matching neither build
    // counts as torn.
    std::thread reader([&] {
        while (!done) {
            std::error_code error;
            if (!fs::exists(destination / "orviad", error)) continue;
            const std::string seen = readFile(destination / "orviad");
            if (seen != first && seen != second) ++torn;
        }
    });
    // Each launcher syncs its own source into the same folder five times, with no service
    // installed and a log that discards lines.
    auto launch = [&](const char* from) {
        for (int round = 0; round < 5; ++round)
            BundledBinaries::sync({dir.path() / from, destination, [] { return false; }, [] {}, [](const std::string&) {}});
    };
    std::thread a(launch, "one");
    std::thread b(launch, "two");
    a.join();
    b.join();
    // done is set only after both launchers have joined, so the reader keeps checking through
    // every sync.
    done = true;
    reader.join();

    EXPECT_EQ(torn, 0);
    const std::string final = readFile(destination / "orviad");
    EXPECT_TRUE(final == first || final == second);
    // Only orviad may remain; neither launcher leaves a temporary file.
    EXPECT_EQ(entries(destination), std::vector<std::string>{"orviad"});
}

// The inode number tells whether a later sync replaced the file (a new inode) or left it in place.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

/// The build's own application, which carries debug information, shipped as
/// the service.
class ShippedProgramTest : public ::testing::Test {
protected:
    // Skips when the build's program has no debug sections; otherwise the source folder holds
    // orviad as a symbolic link to that program.
    void SetUp() override {
        if (!hasDebugSections(program)) GTEST_SKIP() << "the build carries no debug information";
        fs::create_directories(source);
        fs::create_symlink(program, source / "orviad");
    }

    // Runs one sync with the given objcopy path, counting restarts and collecting log lines in the
    // fixture's members.
    int sync(const fs::path& objcopy = "/usr/bin/objcopy") {
        return BundledBinaries::sync({
            .source = source,
            .destination = destination,
            .serviceInstalled = [] { return true; },
            .restartService = [this] { ++restarts; },
            .log = [this](const std::string& line) { logs.push_back(line); },
            .objcopy = objcopy,
        });
    }

    // A macro set at compile time gives the path of the build's own program.
    const fs::path program = ORVIA_MENU_BINARY;
    // dir is declared before source, destination and copy, which are built from it, so this member
    // order is required.
    TemporaryDirectory dir;
    const fs::path source = dir.path() / "libexec";
    const fs::path destination = dir.path() / "bin";
    const fs::path copy = destination / "orviad";
    int restarts = 0;
    std::vector<std::string> logs;
};

TEST_F(ShippedProgramTest, CopiesCarryNoDebugInformationAndALaterLaunchKeepsThem) {
    if (!fs::exists("/usr/bin/objcopy")) GTEST_SKIP() << "needs binutils' objcopy";
    // The first sync writes a stripped copy. That copy is still an ELF file with sections, is
    // smaller than the program, has mode 0755 and carries the program's modification time.
    ASSERT_EQ(sync(), 1);
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(hasDebugSections(copy));
    EXPECT_FALSE(testing::elfSectionNames(copy).empty());
    EXPECT_LT(fs::file_size(copy), fs::file_size(program));
    EXPECT_EQ(modeOf(copy), 0755u);
    EXPECT_TRUE(modifiedAt(copy) == modifiedAt(program));
    // The inode lets the later steps tell an untouched copy from a replaced one.
    const ino_t installed = inodeOf(copy);

    // The next launch finds the copy up to date by its time and recorded size.
    EXPECT_EQ(sync(), 0);
    EXPECT_EQ(inodeOf(copy), installed);

    // At another time, the bytes decide: equal, so the copy stays and takes
    // the program's time again.
    struct timespec older = modifiedAt(program);
    older.tv_sec -= 3600;
    setModified(copy, older);
    EXPECT_EQ(sync(), 0);
    EXPECT_EQ(inodeOf(copy), installed);
    EXPECT_TRUE(modifiedAt(copy) == modifiedAt(program));

    // A copy changed by other means is put back.
    std::ofstream(copy, std::ios::binary | std::ios::app) << "x";
    // Appending a byte changes the size, so the copy is made again, with a new inode, and the
    // service restarts a second time.
    EXPECT_EQ(sync(), 1);
    EXPECT_NE(inodeOf(copy), installed);
    EXPECT_FALSE(hasDebugSections(copy));
    EXPECT_EQ(restarts, 2);
    EXPECT_TRUE(logs.empty());
    EXPECT_EQ(entries(destination), std::vector<std::string>{"orviad"});
}

TEST_F(ShippedProgramTest, WithoutObjcopyTheCopyIsTheProgramAsItIs) {
    // objcopy points at a path where no file exists, so sync copies the program byte for byte and
    // still counts it once.
    const fs::path missing = dir.path() / "no-binutils" / "objcopy";
    ASSERT_EQ(sync(missing), 1);
    EXPECT_EQ(fs::file_size(copy), fs::file_size(program));
    EXPECT_TRUE(readFile(copy) == readFile(program));
    const ino_t installed = inodeOf(copy);
    // The unstripped copy is also taken as current on the next launch and keeps its inode.
    EXPECT_EQ(sync(missing), 0);
    EXPECT_EQ(inodeOf(copy), installed);
    EXPECT_TRUE(logs.empty());
    EXPECT_EQ(entries(destination), std::vector<std::string>{"orviad"});
}

// The quick check of a later launch takes the copy as up to date from its
// time and recorded size alone: objcopy (a stand-in that records its calls
// and drops a byte, as taking out debug information makes a copy smaller)
// runs for the first launch only.
TEST(BundledBinariesTest, AnUpToDateCopyIsNotMadeAgain) {
    TemporaryDirectory dir;
    const fs::path source = dir.path() / "src";
    const fs::path destination = dir.path() / "bin";
    const fs::path calls = dir.path() / "objcopy-calls";
    const fs::path objcopy = dir.path() / "tools" / "objcopy";
    // The script appends its arguments to the calls file and writes its second argument, minus the
    // first byte (tail -c +2 starts at byte 2), to its third, so "service…" becomes "ervice…".
    writeFile(objcopy, "#!/bin/sh\necho \"$*\" >> '" + calls.string() + "'\ntail -c +2 \"$2\" > \"$3\"\n");
    writeFile(source / "orviad", "service with debug information");
    auto sync = [&] {
        return BundledBinaries::sync({.source = source,
                                      .destination = destination,
                                      .serviceInstalled = [] { return false; },
                                      .restartService = [] {},
                                      .log = [](const std::string&) {},
                                      .objcopy = objcopy});
    };
    ASSERT_EQ(sync(), 1);
    EXPECT_EQ(readFile(destination / "orviad"), "ervice with debug information");
    const std::string first = readFile(calls);
    // The single call must start with --strip-debug and the source path, followed by the output
    // path; one newline means objcopy ran once.
    EXPECT_EQ(first.rfind("--strip-debug " + (source / "orviad").string() + " ", 0), 0u) << first;
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1) << first;
    const ino_t installed = inodeOf(destination / "orviad");
    EXPECT_EQ(sync(), 0);
    // The calls file and the inode are unchanged, so the second sync neither ran objcopy nor wrote
    // a new copy.
    EXPECT_EQ(readFile(calls), first);
    EXPECT_EQ(inodeOf(destination / "orviad"), installed);
}

// The application's own folder is used when it holds orviad. Otherwise the libexec/orvia folder
// beside bin's parent is used when it holds orvia, and with neither there is no source.
TEST(BundledBinariesTest, SourceDirectoryIsTheApplicationsOwnFolderFirst) {
    TemporaryDirectory dir;
    const fs::path bin = dir.path() / "usr" / "bin";
    const fs::path libexec = dir.path() / "usr" / "libexec" / "orvia";
    fs::create_directories(bin);
    std::vector<std::string> logs;
    const auto log = [&](const std::string& line) { logs.push_back(line); };
    EXPECT_EQ(BundledBinaries::sourceDirectory(bin, log), std::nullopt);
    writeFile(libexec / "orvia", "package");
    EXPECT_EQ(BundledBinaries::sourceDirectory(bin, log), libexec.lexically_normal());
    writeFile(bin / "orviad", "beside the application");
    EXPECT_EQ(BundledBinaries::sourceDirectory(bin, log), bin);
    EXPECT_TRUE(logs.empty());

    // A folder others can write is passed over, and the log says why.
    ::chmod(bin.c_str(), 0777);
    EXPECT_EQ(BundledBinaries::sourceDirectory(bin, log), libexec.lexically_normal());
    ::chmod(libexec.c_str(), 0777);
    // With both folders writable by others there is no source. This call logs twice, bin then
    // libexec, which makes three lines in all.
    EXPECT_EQ(BundledBinaries::sourceDirectory(bin, log), std::nullopt);
    EXPECT_EQ(logs, (std::vector<std::string>{
                        "Orvia: passed over the programs in " + bin.string() + ": will not use " + bin.string() +
                            ": other users can write to it (mode 777)",
                        "Orvia: passed over the programs in " + bin.string() + ": will not use " + bin.string() +
                            ": other users can write to it (mode 777)",
                        "Orvia: passed over the programs in " + libexec.string() + ": will not use " + libexec.string() +
                            ": other users can write to it (mode 777)",
                    }));
}

// A shipped program someone else could have changed is never installed.
TEST(BundledBinariesTest, AProgramOthersCanWriteIsNotInstalled) {
    TemporaryDirectory dir;
    const fs::path source = dir.path() / "src";
    const fs::path destination = dir.path() / "bin";
    writeFile(source / "orvia", "tool");
    // Mode 0757 lets other users write orviad. orvia, at 0755, is installed, counted and restarts
    // the service once, while orviad is left out and logged with its mode.
    writeFile(source / "orviad", "planted", 0757);
    std::vector<std::string> logs;
    int restarts = 0;
    EXPECT_EQ(BundledBinaries::sync({source, destination, [] { return true; }, [&] { ++restarts; },
                                     [&](const std::string& line) { logs.push_back(line); }}),
              1);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(entries(destination), std::vector<std::string>{"orvia"});
    EXPECT_EQ(logs, std::vector<std::string>{"Orvia: did not install orviad: will not use " + (source / "orviad").string() +
                                             ": other users can write to it (mode 757)"});
}

} // namespace
} // namespace orvia
