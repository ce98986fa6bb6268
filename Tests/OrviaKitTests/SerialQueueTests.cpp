#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OrviaKit/SerialQueue.hpp"
#include "TestSupport/Eventually.hpp"

namespace orvia {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

TEST(DispatchQueueTests, RunsJobsOneAtATimeInPostedOrderOnItsNamedThread) {
    DispatchQueue queue("orvia.daemon");
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    for (int index = 0; index < 50; ++index)
        queue.async([&, index] {
            if (running.fetch_add(1) != 0) overlapped = true;
            order.push_back(index);
            running.fetch_sub(1);
        });
    std::string name;
    queue.sync([&] {
        char buffer[32] = {};
        ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
        name = buffer;
        EXPECT_TRUE(queue.isCurrent());
    });
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 50u);
    for (int index = 0; index < 50; ++index) EXPECT_EQ(order[index], index);
    EXPECT_EQ(name, "orvia.daemon");
    EXPECT_FALSE(queue.isCurrent());
}

TEST(DispatchQueueTests, SyncFromTheQueueItselfRunsAtOnce) {
    DispatchQueue queue("orvia.test");
    bool inner = false;
    queue.sync([&] { queue.sync([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}

TEST(DispatchQueueTests, LongThreadNamesAreCutToWhatTheKernelKeeps) {
    DispatchQueue queue("orvia.hang-watchdog");
    std::string name;
    queue.sync([&] {
        char buffer[32] = {};
        ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
        name = buffer;
    });
    EXPECT_EQ(name, "orvia.hang-watc");
}

TEST(DispatchQueueTests, TimerRepeatsUntilCancelledOrDropped) {
    DispatchQueue queue("orvia.test");
    std::atomic<int> first = 0, second = 0;
    auto cancelled = queue.repeating(0ms, 5ms, [&] { ++first; });
    {
        auto dropped = queue.repeating(0ms, 5ms, [&] { ++second; });
        ASSERT_TRUE(eventually([&] { return first >= 3 && second >= 3; }));
    }
    cancelled.cancel();
    queue.sync([] {});
    int firstAfter = first, secondAfter = second;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(first, firstAfter);
    EXPECT_EQ(second, secondAfter);
}

TEST(DispatchQueueTests, TimerFiresOnceAfterAStallInsteadOfCatchingUp) {
    DispatchQueue queue("orvia.test");
    std::mutex lock;
    std::vector<std::chrono::steady_clock::time_point> firings;
    constexpr auto interval = 100ms;
    auto timer = queue.repeating(0ms, interval, [&] {
        std::lock_guard guard(lock);
        firings.push_back(std::chrono::steady_clock::now());
    });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        return firings.size() >= 1;
    }));
    // Blocks the queue across five deadlines.
    std::chrono::steady_clock::time_point released;
    queue.sync([&] {
        std::this_thread::sleep_for(5 * interval + interval / 2);
        released = std::chrono::steady_clock::now();
    });
    auto afterStall = [&] {
        std::lock_guard guard(lock);
        std::vector<std::chrono::steady_clock::time_point> after;
        std::copy_if(firings.begin(), firings.end(), std::back_inserter(after), [&](auto at) { return at >= released; });
        return after;
    };
    ASSERT_TRUE(eventually([&] { return !afterStall().empty(); }));
    // Firings made up for would follow the first at once; the next on the
    // schedule comes a whole interval later.
    const auto first = afterStall().front();
    std::this_thread::sleep_until(first + interval / 2);
    const auto burst = afterStall();
    EXPECT_EQ(std::count_if(burst.begin(), burst.end(), [&](auto at) { return at < first + interval / 2; }), 1);
}

} // namespace
} // namespace orvia
