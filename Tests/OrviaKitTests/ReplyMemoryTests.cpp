#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "OrviaKit/ReplyLine.hpp"
#include "OrviaKit/ReplyMemory.hpp"

namespace orvia {
namespace {

TEST(ReplyMemory, TakesWithinItsBoundAndGetsBackWhatIsGivenUp) {
    auto memory = ReplyMemory::make(1000);
    auto first = memory->take(600);
    ASSERT_TRUE(first);
    EXPECT_FALSE(memory->take(401)) << "past the bound";
    auto second = memory->take(400);
    ASSERT_TRUE(second);
    EXPECT_EQ(memory->held(), 1000u);

    // Growing is refused past the bound and leaves the hold as it was;
    // shrinking always succeeds.
    EXPECT_FALSE(first->resize(601));
    EXPECT_EQ(first->bytes(), 600u);
    EXPECT_TRUE(first->resize(100));
    EXPECT_TRUE(second->resize(900));
    EXPECT_EQ(memory->held(), 1000u);

    // A hold moved on is counted once; destroyed, it gives its bytes back.
    ReplyMemory::Hold moved = std::move(*second);
    second.reset();
    EXPECT_EQ(memory->held(), 1000u);
    moved = ReplyMemory::Hold();
    EXPECT_EQ(memory->held(), 100u);
    first.reset();
    EXPECT_EQ(memory->held(), 0u);
    EXPECT_FALSE(memory->take(1001));
}

TEST(ReplyMemory, ThreadsTakingAtOnceNeverPassTheBound) {
    auto memory = ReplyMemory::make(64 * 1000);
    std::vector<std::thread> threads;
    std::atomic<bool> passed{false};
    for (int thread = 0; thread < 8; ++thread)
        threads.emplace_back([&] {
            for (int round = 0; round < 2000; ++round) {
                auto hold = memory->take(1000);
                if (memory->held() > memory->bound()) passed = true;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(passed);
    EXPECT_EQ(memory->held(), 0u);
}

TEST(ReplyLine, IsCountedOnceForAllWhoShareItUntilTheLastLetsGo) {
    auto memory = ReplyMemory::make(1 << 20);
    std::optional<ReplyLine> line = ReplyLine::counted(std::string(1000, 'x'), *memory->take(4096));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->message(), std::string(1000, 'x'));
    EXPECT_EQ(line->bytes(), std::string(1000, 'x') + "\n");
    EXPECT_TRUE(line->isCounted());
    // Made to fit the line: what was taken beyond it goes back.
    EXPECT_GE(memory->held(), 1001u);
    EXPECT_LT(memory->held(), 4096u);
    const std::size_t held = memory->held();

    ReplyLine copy = *line;
    EXPECT_EQ(copy.bytes().data(), line->bytes().data());
    EXPECT_EQ(memory->held(), held);
    line.reset();
    EXPECT_EQ(memory->held(), held);
    copy = ReplyLine("other");
    EXPECT_EQ(memory->held(), 0u);
    EXPECT_FALSE(copy.isCounted());
    EXPECT_EQ(copy.bytes(), "other\n");

    // A line that does not fit what is left is not made.
    auto small = ReplyMemory::make(100);
    EXPECT_FALSE(ReplyLine::counted(std::string(1000, 'x'), *small->take(10)));
    EXPECT_EQ(small->held(), 0u);
}

} // namespace
} // namespace orvia
