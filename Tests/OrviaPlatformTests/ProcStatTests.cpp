#include <gtest/gtest.h>

#include "OrviaPlatform/Linux/ProcStat.hpp"

using namespace orvia;

TEST(ProcStat, ParsesTheFieldsAfterTheLastParenthesis) {
    struct Case {
        const char* line;
        std::optional<ProcStat> expected;
    };
    const Case cases[] = {
        {"1234 (claude) S 99 1234 1234 0 -1 4194304", ProcStat{"claude", 'S', 99}},
        {"7 (Code Helper) T 6 7 7", ProcStat{"Code Helper", 'T', 6}},
        // A name may imitate the fields that follow it.
        {"8 (a) R 5 (b) S 42 8 8", ProcStat{"a) R 5 (b", 'S', 42}},
        {"9 (x)) Z 3\n", ProcStat{"x)", 'Z', 3}},
        {"10 (two\nlines) S 4", ProcStat{"two\nlines", 'S', 4}},
        {"11 () S 0 0", ProcStat{"", 'S', 0}},
        {"12 (sh) S 2147483647 1", ProcStat{"sh", 'S', 2147483647}},
        // Cut short or damaged: the record cannot be read in full.
        {"", std::nullopt},
        {"13 sh S 4", std::nullopt},
        {"14 (sh S 4", std::nullopt},
        {"15 (sh)", std::nullopt},
        {"16 (sh) S", std::nullopt},
        {"17 (sh) S ", std::nullopt},
        {"18 (sh) S x4", std::nullopt},
        {"19 (sh) S 4x 1", std::nullopt},
        {"20 (sh) SS 4", std::nullopt},
        {"21 (sh) S 2147483648", std::nullopt},
        {"22 (sh) S -", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ProcStat::parse(c.line), c.expected);
    }
}

TEST(ProcStat, ReadsTheStartTimeWhenTheLineReachesIt) {
    struct Case {
        const char* line;
        std::optional<uint64_t> startTime;
    };
    const Case cases[] = {
        {"1234 (claude) S 99 1 1 0 -1 4194304 97 0 0 0 0 0 0 0 20 0 1 0 52702 3133440 387\n", 52702},
        {"1234 (a) b) S 99 1 1 0 -1 4194304 97 0 0 0 0 0 0 0 20 0 1 0 18446744073709551615", 18446744073709551615ull},
        // One field short, a damaged field, or one past the 64-bit range.
        {"1234 (claude) S 99 1 1 0 -1 4194304 97 0 0 0 0 0 0 0 20 0 1 0", std::nullopt},
        {"1234 (claude) S 99 1 1 0 -1 4194304 97 0 0 0 0 0 0 0 20 0 1 0 52x02 1", std::nullopt},
        {"1234 (claude) S 99 1 1 0 -1 4194304 97 0 0 0 0 0 0 0 20 0 1 0 18446744073709551616", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto stat = ProcStat::parse(c.line);
        ASSERT_TRUE(stat);
        EXPECT_EQ(stat->ppid, 99);
        EXPECT_EQ(stat->startTime, c.startTime);
    }
}
