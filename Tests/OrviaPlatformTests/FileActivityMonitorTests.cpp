#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <thread>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OrviaPlatform/FileActivityMonitor.hpp"
#include "OrviaPlatformTests/ScratchFolder.hpp"
#include "TestSupport/Eventually.hpp"

using namespace orvia;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto latency = 100ms;
// Long enough for a report that is coming to have come.
constexpr auto quiet = 400ms;

/// Records every report of a monitor with a short latency.
class MonitorTest : public ::testing::Test {
protected:
    ScratchFolder scratch{"orvia-fsevents"};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> reports;
    std::vector<std::string> logLines;
    FileActivityMonitor monitor{[this](const std::string& root) {
                                    std::lock_guard lock(mutex);
                                    reports.push_back(root);
                                    changed.notify_all();
                                },
                                latency, [this](const std::string& line) { logLines.push_back(line); },
                                // Room for a whole root, whatever this machine's limit.
                                4 * FileActivityMonitor::maxWatchesPerRoot};

    /// Asks for `root` and waits until its walk is done.
    void watched(const std::string& root) {
        monitor.watch(root);
        ASSERT_TRUE(orvia::testing::eventually([&] { return monitor.watchedRoots().contains(root); }));
    }

    std::string folder(const std::string& relative) {
        fs::path path = scratch.path() / relative;
        fs::create_directories(path);
        return path.string();
    }
    static void touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::app) << "x";
    }

    /// The reports made so far, once `count` have come (or the deadline passed).
    std::vector<std::string> reportsOnce(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, orvia::testing::patience, [&] { return reports.size() >= count; });
        return reports;
    }
    /// The reports after a pause in which any report due would have come.
    std::vector<std::string> reportsAfterQuiet() {
        std::this_thread::sleep_for(quiet);
        std::lock_guard lock(mutex);
        return reports;
    }
    void forget() {
        std::lock_guard lock(mutex);
        reports.clear();
    }
    /// Lets the reports of earlier changes come, then forgets them.
    void settle() {
        std::this_thread::sleep_for(quiet);
        forget();
    }
};

std::size_t entriesIn(const char* folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(FileActivityMonitor, WhatCountsAsActivity) {
    struct Case {
        const char* relative;
        bool counts;
    };
    const Case cases[] = {
        {"", true},                        // the root itself
        {"Sources/App/main.swift", true},  // two levels below
        {"build.gradle", true},            // only whole components are compared
        {"node_modules/left-pad/index.js", false},
        {".git/objects/ab/cdef", false},
        {"Sources/.build/debug/x.o", false},
        {"a//b/__pycache__", false},
        {"a/.venvx/b", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(FileActivityMonitor::countsAsActivity(c.relative), c.counts);
    }
    EXPECT_EQ(FileActivityMonitor::noiseComponents().size(), 11u);
}

TEST_F(MonitorTest, ChangesInsideNoiseFoldersAreNotActivity) {
    const std::string root = folder("project");
    for (const char* noise : {"node_modules/pkg/lib", ".git/objects", "build/out", "target/debug"}) folder("project/" + std::string(noise));
    folder("project/Sources/App");
    watched(root);

    for (const char* file : {"node_modules/pkg/lib/a.js", ".git/objects/ab", "build/out/x.o", "target/debug/app"})
        touch(fs::path(root) / file);
    // A noise folder made later is not watched either.
    touch(fs::path(root) / "Sources/.cache/new/blob");
    EXPECT_EQ(reportsAfterQuiet(), std::vector<std::string>{});

    touch(fs::path(root) / ".build/debug/y.o");
    touch(fs::path(root) / "Sources/App/main.swift");
    EXPECT_EQ(reportsOnce(1), std::vector<std::string>{root});
    settle();
    touch(fs::path(root) / "build.gradle");
    EXPECT_EQ(reportsOnce(1), std::vector<std::string>{root});
}

// The latency gathers a burst of changes, in many folders, into one report.
TEST(FileActivityMonitor, ABurstMakesOneReport) {
    ScratchFolder scratch("orvia-fsevents");
    std::mutex mutex;
    std::vector<std::string> reports;
    FileActivityMonitor monitor(
        [&](const std::string& root) {
            std::lock_guard lock(mutex);
            reports.push_back(root);
        },
        1s);
    monitor.watch(scratch.path().string());
    ASSERT_TRUE(orvia::testing::eventually([&] { return !monitor.watchedRoots().empty(); }));
    for (int i = 0; i < 20; ++i) {
        fs::create_directories(scratch.path() / std::to_string(i));
        std::ofstream(scratch.path() / std::to_string(i) / "f") << i;
    }
    auto seen = [&] {
        std::lock_guard lock(mutex);
        return reports;
    };
    ASSERT_TRUE(orvia::testing::eventually([&] { return !seen().empty(); }));
    // No second report follows.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(seen(), std::vector<std::string>{scratch.path().string()});
}

// Files can land in a new folder before its watch exists, and folders made
// in one go (mkdir -p) are all watched by the scan.
TEST_F(MonitorTest, NewFoldersAreWatchedAtOnce) {
    const std::string root = folder("project");
    watched(root);

    fs::create_directories(fs::path(root) / "a/b/c");
    EXPECT_EQ(reportsOnce(1), std::vector<std::string>{root});
    settle();
    touch(fs::path(root) / "a/b/c/file.txt");
    EXPECT_EQ(reportsOnce(1), std::vector<std::string>{root});

    // A folder moved in from outside is watched too; one moved into a noise
    // name is no longer.
    settle();
    touch(scratch.path() / "outside/inner/old.txt");
    fs::rename(scratch.path() / "outside", fs::path(root) / "moved-in");
    EXPECT_EQ(reportsOnce(1), std::vector<std::string>{root});
    settle();
    touch(fs::path(root) / "moved-in/inner/new.txt");
    EXPECT_EQ(reportsOnce(1), std::vector<std::string>{root});

    // Moving the folder away is a change to it; afterwards its contents lie in a noise folder.
    settle();
    fs::rename(fs::path(root) / "moved-in", fs::path(root) / "dist");
    EXPECT_EQ(reportsOnce(1), std::vector<std::string>{root});
    settle();
    touch(fs::path(root) / "dist/inner/later.txt");
    EXPECT_EQ(reportsAfterQuiet(), std::vector<std::string>{});
}

TEST_F(MonitorTest, SyncAddsAndRemovesRoots) {
    const std::string first = folder("first");
    const std::string second = folder("second");
    const std::string later = (scratch.path() / "later").string();

    monitor.sync({first, second, later});
    ASSERT_TRUE(orvia::testing::eventually([&] { return monitor.watchedRoots() == std::set<std::string>{first, second}; }));
    touch(fs::path(second) / "f");
    EXPECT_EQ(reportsOnce(1), std::vector<std::string>{second});

    settle();
    folder("later");
    monitor.sync({first, later});
    ASSERT_TRUE(orvia::testing::eventually([&] { return monitor.watchedRoots() == std::set<std::string>{first, later}; }));
    touch(fs::path(second) / "g");
    touch(fs::path(later) / "h");
    EXPECT_EQ(reportsOnce(1), std::vector<std::string>{later});
    const auto afterSync = reportsAfterQuiet();
    EXPECT_EQ(std::count(afterSync.begin(), afterSync.end(), second), 0); // no longer watched
    forget();
    monitor.sync({});
    EXPECT_EQ(monitor.watchedRoots(), std::set<std::string>{});
    touch(fs::path(first) / "i");
    EXPECT_EQ(reportsAfterQuiet(), std::vector<std::string>{});
}

// A folder inside another watched root shares its watches; dropping either
// root keeps the other one seeing its changes.
TEST_F(MonitorTest, NestedRootsEachGetTheirReport) {
    const std::string outer = folder("outer");
    const std::string inner = folder("outer/inner");
    monitor.sync({outer, inner});
    ASSERT_TRUE(orvia::testing::eventually([&] { return monitor.watchedRoots().size() == 2; }));
    touch(fs::path(inner) / "f");
    auto both = reportsOnce(2);
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<std::string>{outer, inner}));

    settle();
    monitor.unwatch(inner);
    touch(fs::path(inner) / "g");
    EXPECT_EQ(reportsOnce(1), std::vector<std::string>{outer});
    const auto afterUnwatch = reportsAfterQuiet();
    EXPECT_EQ(std::count(afterUnwatch.begin(), afterUnwatch.end(), inner), 0);
}

TEST_F(MonitorTest, UnwatchDropsAReportNotYetMade) {
    const std::string root = folder("project");
    watched(root);
    touch(fs::path(root) / "f");
    monitor.unwatch(root);
    EXPECT_EQ(reportsAfterQuiet(), std::vector<std::string>{});
    EXPECT_EQ(logLines, std::vector<std::string>{});
}

/// The inotify watches this process holds.
std::size_t watchesHeld() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream info(entry.path());
        for (std::string line; std::getline(info, line);)
            if (line.starts_with("inotify wd:")) ++count;
    }
    return count;
}

// A tree with more folders than a root may watch: the shallowest are
// watched, the count stays bounded, and the log says so once, also when
// the root is watched again.
TEST_F(MonitorTest, AHugeTreeIsWatchedOnlyNearItsTop) {
    const std::string root = folder("huge");
    folder("huge/near/deep/deeper");
    const std::string wide = folder("huge/wide");
    for (std::size_t i = 0; i < FileActivityMonitor::maxWatchesPerRoot + 100; ++i)
        fs::create_directory(fs::path(wide) / std::to_string(i));
    watched(root);
    EXPECT_EQ(watchesHeld(), FileActivityMonitor::maxWatchesPerRoot);
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_NE(logLines[0].find(root + " holds more than 4096 folders"), std::string::npos) << logLines[0];

    // Two levels down, past the wide level, nothing is watched.
    touch(fs::path(root) / "near/deep/deeper/f");
    EXPECT_EQ(reportsAfterQuiet(), std::vector<std::string>{});
    touch(fs::path(root) / "near/f");
    EXPECT_EQ(reportsOnce(1), std::vector<std::string>{root});

    monitor.unwatch(root);
    ASSERT_TRUE(orvia::testing::eventually([&] { return watchesHeld() == 0; }));
    watched(root);
    EXPECT_EQ(logLines.size(), 1u);

    // By name: listing each folder to remove it would wait on the kernel's
    // release of the watches it held, for milliseconds a folder.
    for (std::size_t i = 0; i < FileActivityMonitor::maxWatchesPerRoot + 100; ++i)
        fs::remove(fs::path(wide) / std::to_string(i));
}

TEST(FileActivityMonitor, TheBudgetIsAQuarterOfTheWatchesTheUserMayHold) {
    struct Case {
        const char* name;
        std::optional<std::string> kernel; // proc/sys/fs/inotify/max_user_watches
        std::optional<std::string> userNamespace; // proc/sys/user/max_inotify_watches
        std::size_t budget;
    };
    const Case cases[] = {
        {"the kernel's limit", "192499\n", std::nullopt, 48124},
        {"a container's smaller one", "192499\n", "2000\n", 500},
        {"the kernel's smaller one", "8000\n", "524288\n", 2000},
        {"neither readable: the kernel's smallest default", std::nullopt, std::nullopt, 2048},
        {"not a number", "lots\n", std::nullopt, 2048},
        {"zero", "0\n", std::nullopt, 2048},
        {"fewer than four", "3\n", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder root("orvia-proc");
        const auto put = [&](const char* file, const std::optional<std::string>& text) {
            if (!text) return;
            fs::create_directories((root.path() / file).parent_path());
            std::ofstream(root.path() / file) << *text;
        };
        put("proc/sys/fs/inotify/max_user_watches", c.kernel);
        put("proc/sys/user/max_inotify_watches", c.userNamespace);
        EXPECT_EQ(FileActivityMonitor::watchBudget(root.path()), c.budget);
    }
}

// Roots come together, and one later: all of them stay within the budget,
// each is watched (at least its top), roots keep the watches they have, and
// the log and the note say once that part goes unwatched.
TEST(FileActivityMonitor, ManyRootsStayWithinTheBudgetAndEachIsWatched) {
    constexpr std::size_t budget = 120;
    ScratchFolder scratch("orvia-fsevents");
    std::mutex mutex;
    std::vector<std::string> reports;
    std::vector<std::string> logLines;
    FileActivityMonitor monitor(
        [&](const std::string& root) {
            std::lock_guard lock(mutex);
            reports.push_back(root);
        },
        latency,
        [&](const std::string& line) {
            std::lock_guard lock(mutex);
            logLines.push_back(line);
        },
        budget);
    std::set<std::string> roots;
    for (int root = 0; root < 7; ++root) {
        const fs::path path = scratch.path() / ("r" + std::to_string(root));
        for (int below = 0; below < 50; ++below) fs::create_directories(path / ("s" + std::to_string(below)));
        roots.insert(path.string());
    }
    const std::string later = *roots.rbegin();
    std::set<std::string> together = roots;
    together.erase(later);

    monitor.sync(together);
    ASSERT_TRUE(orvia::testing::eventually([&] { return monitor.watchedRoots() == together; }));
    const std::size_t heldTogether = watchesHeld();
    EXPECT_LE(heldTogether, budget);
    EXPECT_GE(heldTogether, together.size());
    ASSERT_TRUE(monitor.shortNote());
    EXPECT_EQ(*monitor.shortNote(),
              "only part of the working folders is watched: they need more than the 120 inotify watches kept for them");

    monitor.sync(roots);
    ASSERT_TRUE(orvia::testing::eventually([&] { return monitor.watchedRoots() == roots; }));
    EXPECT_GT(watchesHeld(), heldTogether);
    EXPECT_LE(watchesHeld(), budget);

    for (const auto& root : roots) std::ofstream(fs::path(root) / "top.txt") << "x";
    ASSERT_TRUE(orvia::testing::eventually([&] {
        std::lock_guard lock(mutex);
        return std::set<std::string>(reports.begin(), reports.end()) == roots;
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                                [](const std::string& line) { return line.find("120 inotify watches") != std::string::npos; }),
                  1)
            << ::testing::PrintToString(logLines);
    }

    monitor.sync({});
    EXPECT_TRUE(orvia::testing::eventually([&] { return !monitor.shortNote() && watchesHeld() == 0; }));
}

TEST(FileActivityMonitor, LeavesNoDescriptorOrThreadBehind) {
    ScratchFolder scratch("orvia-fsevents");
    fs::create_directories(scratch.path() / "a/b");
    const std::size_t descriptors = entriesIn("/proc/self/fd");
    const std::size_t threads = entriesIn("/proc/self/task");
    {
        FileActivityMonitor monitor([](const std::string&) {}, latency);
        monitor.watch(scratch.path().string());
        std::ofstream(scratch.path() / "a/b/f") << "x";
        EXPECT_GT(entriesIn("/proc/self/task"), threads);
    }
    EXPECT_EQ(entriesIn("/proc/self/fd"), descriptors);
    EXPECT_EQ(entriesIn("/proc/self/task"), threads);
}

} // namespace
