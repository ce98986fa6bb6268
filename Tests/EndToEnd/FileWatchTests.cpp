#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EndToEnd/ServiceRequests.hpp"
#include "EndToEnd/ServiceUnderTest.hpp"
#include "OrviaPlatform/FileActivityMonitor.hpp"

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

/// A project of 100 folders, each holding 1,000 more: 100,100 folders. It
/// lies in memory (/dev/shm) where there is one, as making and removing so
/// many folders on a disk takes many seconds, and in `elsewhere` otherwise.
class HugeTree {
public:
    explicit HugeTree(const fs::path& elsewhere) {
        std::string memory = "/dev/shm/orvia-huge-XXXXXX";
        root_ = ::mkdtemp(memory.data()) ? fs::path(memory) : elsewhere / "orvia-huge";
        root_ /= "project";
        fs::create_directories(root_);
        for (int top = 0; top < 100; ++top)
            for (int below = -1; below < 1000; ++below) ::mkdir(folder(top, below).c_str(), 0700);
    }
    ~HugeTree() {
        // By name, without listing each folder; what the test added goes by listing.
        for (int top = 0; top < 100; ++top)
            for (int below = 999; below >= 0; --below) ::rmdir(folder(top, below).c_str());
        std::error_code ignored;
        fs::remove_all(root_.parent_path(), ignored);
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

} // namespace
} // namespace orvia::testing
