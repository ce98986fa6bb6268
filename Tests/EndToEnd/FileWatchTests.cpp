#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EndToEnd/ChildProcess.hpp"
#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "OrviaPlatform/FileActivityMonitor.hpp"
#include "TestSupport/NeedsRoot.hpp"

namespace orvia::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// How long a ping or a hook event may wait while a tree is walked.
constexpr auto answerBound = 50ms;

/// The inotify watches a process holds.
std::size_t watchesHeld(pid_t pid) {
    std::size_t count = 0;
    std::error_code error;
    for (fs::directory_iterator entry("/proc/" + std::to_string(pid) + "/fdinfo", error), end; !error && entry != end;
         entry.increment(error)) {
        std::ifstream info(entry->path());
        for (std::string line; std::getline(info, line);)
            if (line.starts_with("inotify wd:")) ++count;
    }
    return count;
}

/// A folder for many folders, removed with them. It lies in memory
/// (/dev/shm) where there is one, as making and removing many folders on a
/// disk takes many seconds, and in `elsewhere` otherwise.
class MemoryFolder {
public:
    explicit MemoryFolder(const fs::path& elsewhere) {
        std::string memory = "/dev/shm/orvia-folders-XXXXXX";
        path_ = ::mkdtemp(memory.data()) ? fs::path(memory) : elsewhere / "orvia-folders";
        fs::create_directories(path_);
    }
    ~MemoryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

/// A project of 100 folders, each holding 1,000 more: 100,100 folders, in memory.
class HugeTree {
public:
    explicit HugeTree(const fs::path& elsewhere) : folder_(elsewhere), root_(folder_.path() / "project") {
        fs::create_directories(root_);
        for (int top = 0; top < 100; ++top)
            for (int below = -1; below < 1000; ++below) ::mkdir(folder(top, below).c_str(), 0700);
    }
    ~HugeTree() {
        // By name, without listing each folder; what the test added goes by listing.
        for (int top = 0; top < 100; ++top)
            for (int below = 999; below >= 0; --below) ::rmdir(folder(top, below).c_str());
    }
    HugeTree(const HugeTree&) = delete;
    HugeTree& operator=(const HugeTree&) = delete;

    const fs::path& root() const { return root_; }

private:
    /// The folder `below` inside the top folder `top`; the top folder itself for -1.
    std::string folder(int top, int below) const {
        std::string path = (root_ / ("d" + std::to_string(top))).string();
        return below < 0 ? path : path + "/" + std::to_string(below);
    }

    MemoryFolder folder_;
    fs::path root_;
};

Date lastProgress(const ServiceUnderTest& service, const std::string& run) {
    for (const auto& view : status(service).runs)
        if (view.run.id() == run) return view.run.stuck.lastProgressAt;
    return {};
}

// A run working in a project of 100,000 folders: the service keeps answering
// at once while the tree is walked, watches only its top part, says so once,
// and changes in the watched part count as the run's progress.
TEST(FileWatch, AHugeProjectIsWatchedNearItsTopWithoutHoldingUpTheService) {
    ServiceHome home;
    ServiceUnderTest service(home);
    ASSERT_TRUE(service.ready());
    const HugeTree tree(home.path());
    const fs::path& project = tree.root();
    ASSERT_TRUE(fs::is_directory(project / "d99/999"));

    std::mutex mutex;
    std::vector<Clock::duration> waits;
    std::atomic<bool> done{false};
    std::thread asking([&] {
        for (int index = 0; !done; ++index) {
            // Pings and hook events of the run, in turn.
            const std::string line = index % 2 ? hookLine("huge", "toolStarted", std::nullopt, project.string())
                                               : std::string(R"({"ping":{}})");
            const auto start = Clock::now();
            const std::string reply = service.request(line);
            const auto waited = Clock::now() - start;
            EXPECT_EQ(reply, R"({"ok":{}})");
            std::lock_guard lock(mutex);
            waits.push_back(waited);
        }
    });
    ASSERT_EQ(service.request(hookLine("huge", "promptSubmitted", std::nullopt, project.string())), R"({"ok":{}})");
    const std::string partly = "file activity: " + project.string() + " holds more than " +
                               std::to_string(FileActivityMonitor::maxWatchesPerRoot) + " folders";
    const bool walked = eventually([&] {
        return watchesHeld(service.pid()) >= FileActivityMonitor::maxWatchesPerRoot && service.output().find(partly) != std::string::npos;
    });
    done = true;
    asking.join();
    ASSERT_TRUE(walked) << watchesHeld(service.pid()) << " watches";
    EXPECT_EQ(watchesHeld(service.pid()), FileActivityMonitor::maxWatchesPerRoot);

    ASSERT_GT(waits.size(), 10u);
    std::sort(waits.begin(), waits.end());
    // A loaded machine may delay a rare one; a service held up by the walk
    // would hold up every one asked meanwhile, for seconds.
    EXPECT_LE(waits[waits.size() * 19 / 20], answerBound) << waits.size() << " requests";
    EXPECT_LE(waits.back(), 10 * answerBound);

    const Date before = lastProgress(service, "claude:huge");
    EXPECT_TRUE(eventually([&] {
        std::ofstream(project / "d42" / "edited.txt", std::ios::app) << "x";
        return lastProgress(service, "claude:huge") > before;
    }, patience, 200ms));

    // Later ticks keep the tree watched without saying it again.
    std::size_t said = 0;
    for (const auto& line : service.lines()) said += line.starts_with(partly);
    EXPECT_EQ(said, 1u);
}

/// How many of `folders` another program of the user's, in the user
/// namespace of `process`, can watch: a child joins that namespace and adds
/// one watch per folder until the kernel refuses one.
std::size_t watchesAnotherProgramGets(pid_t process, const std::vector<std::string>& folders) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return 0;
    const std::string userNamespace = "/proc/" + std::to_string(process) + "/ns/user";
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls from here: the test's other threads are gone in the child.
        const int joined = ::open(userNamespace.c_str(), O_RDONLY | O_CLOEXEC);
        if (joined < 0 || ::setns(joined, CLONE_NEWUSER) != 0) ::_exit(1);
        const int inotify = ::inotify_init1(IN_CLOEXEC);
        uint64_t added = 0;
        for (const auto& folder : folders) {
            if (inotify < 0 || ::inotify_add_watch(inotify, folder.c_str(), IN_CREATE) < 0) break;
            ++added;
        }
        [[maybe_unused]] ssize_t written = ::write(pipe[1], &added, sizeof added);
        ::_exit(0);
    }
    ::close(pipe[1]);
    uint64_t added = 0;
    if (child < 0 || ::read(pipe[0], &added, sizeof added) != sizeof added) added = 0;
    ::close(pipe[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return static_cast<std::size_t>(added);
}

// Sessions in folders of many subfolders, more in all than the user may
// watch (a user namespace of 2,000 watches stands for a small limit): the
// service keeps to a quarter, so another program of the user's still gets
// its watches; every session's folder is watched, and the log and the status
// say that only part is.
TEST(FileWatch, ManySessionsInBigFoldersLeaveTheUsersOtherProgramsTheirWatches) {
    constexpr std::size_t userWatches = 2000;
    constexpr int sessions = 12;
    // For an ordinary user the namespace shows root's folders above the
    // temporary home as another user's, which the service refuses.
    ORVIA_NEEDS_ROOT("a service in a user namespace of its own, its home below folders it counts as root's");
    const std::map<std::string, std::string> path{{"PATH", "/usr/bin:/bin"}};
    if (runChild({"/usr/bin/unshare", "--user", "--map-root-user", "/bin/true"}, path).status != 0)
        GTEST_SKIP() << "needs user namespaces (unshare --user)";
    ServiceHome home;
    const MemoryFolder folders(home.path());
    ServiceUnderTest service(home, {},
                             {"/usr/bin/unshare", "--user", "--map-root-user", "/bin/sh", "-c",
                              "echo " + std::to_string(userWatches) + " > /proc/sys/user/max_inotify_watches && exec \"$0\"",
                              servicePath()});
    ASSERT_TRUE(service.ready());

    std::vector<fs::path> projects;
    for (int session = 0; session < sessions; ++session) {
        projects.push_back(folders.path() / "projects" / ("p" + std::to_string(session)));
        for (int below = 0; below < 300; ++below)
            fs::create_directories(projects.back() / ("src" + std::to_string(below % 10)) / std::to_string(below));
    }
    std::vector<std::string> othersFolders;
    for (int folder = 0; folder < 1000; ++folder) {
        othersFolders.push_back((folders.path() / "editor" / std::to_string(folder)).string());
        fs::create_directories(othersFolders.back());
    }
    for (int session = 0; session < sessions; ++session)
        ASSERT_EQ(service.request(hookLine("s" + std::to_string(session), "promptSubmitted", std::nullopt,
                                           projects[session].string())),
                  R"({"ok":{}})");
    std::map<std::string, Date> before;
    for (const auto& view : status(service).runs) before[view.run.id()] = view.run.stuck.lastProgressAt;
    ASSERT_EQ(before.size(), std::size_t(sessions));

    // A change at the top of each folder counts, once the next tick has it watched.
    EXPECT_TRUE(eventually([&] {
        for (const auto& project : projects) std::ofstream(project / "notes.txt", std::ios::app) << "x";
        auto now = statusIfAnswered(service);
        return now && std::ranges::all_of(now->runs, [&](const DaemonStatus::RunView& view) {
                   return view.run.stuck.lastProgressAt > before[view.run.id()];
               });
    }, patience, 200ms));

    EXPECT_LE(watchesHeld(service.pid()), userWatches / 4);
    EXPECT_EQ(watchesAnotherProgramGets(service.pid(), othersFolders), othersFolders.size());

    const std::string note = "only part of the working folders is watched: they need more than the " +
                             std::to_string(userWatches / 4) + " inotify watches kept for them";
    EXPECT_EQ(status(service).fileWatchNote, note);
    std::size_t said = 0;
    for (const auto& line : service.lines()) said += line.starts_with("file activity: the working folders need");
    EXPECT_EQ(said, 1u);
}

} // namespace
} // namespace orvia::testing
