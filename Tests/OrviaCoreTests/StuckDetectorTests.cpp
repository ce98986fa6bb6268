#include <gtest/gtest.h>

#include "OrviaCore/StuckDetector.hpp"
#include "OrviaCoreTests/CoreTestSupport.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

const Date kStart = date("2026-03-01T10:00:00Z");

ToolCall call(std::string signature, bool isFileWrite = false) {
    return ToolCall{"Bash", std::move(signature), isFileWrite};
}

} // namespace

TEST(StuckDetector, NewDetectorIsNeverStuck) {
    StuckDetector detector(kStart);
    EXPECT_EQ(detector.maxRepeatCount(), 0);
    EXPECT_EQ(detector.lastProgressAt, kStart);
    for (int64_t threshold : {1, 2, 5})
        EXPECT_FALSE(detector.isStuck(addingSeconds(kStart, 1e9), 1200, threshold)) << threshold;
}

TEST(StuckDetector, KeepsTheLatestTwentySignatures) {
    StuckDetector detector(kStart);
    for (int i = 0; i < 25; ++i) detector.record(call("s" + std::to_string(i)), addingSeconds(kStart, i));
    ASSERT_EQ(detector.recentSignatures.size(), StuckDetector::window);
    EXPECT_EQ(detector.recentSignatures.front(), "s5");
    EXPECT_EQ(detector.recentSignatures.back(), "s24");
    EXPECT_EQ(detector.lastProgressAt, kStart);
    EXPECT_EQ(detector.maxRepeatCount(), 1);
}

TEST(StuckDetector, WindowAndThresholds) {
    StuckDetector detector(kStart);
    for (int i = 0; i < 5; ++i) detector.record(call("Bash:make"), addingSeconds(kStart, 60 * i));
    detector.record(call("Read:x"), addingSeconds(kStart, 400));
    EXPECT_EQ(detector.maxRepeatCount(), 5);

    const Date now = addingSeconds(kStart, 1200);
    struct Case {
        const char* name;
        TimeInterval after;
        int64_t threshold;
        bool stuck;
    };
    const Case cases[] = {
        {"exactly at both limits", 1200, 5, true},
        {"one more repeat needed", 1200, 6, false},
        {"one second short", 1201, 5, false},
        {"lower bars", 600, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detector.isStuck(now, c.after, c.threshold), c.stuck);
    }

    // The oldest repeat leaves the window when the 21st call arrives.
    for (int i = 0; i < 15; ++i) detector.record(call("other" + std::to_string(i)), now);
    EXPECT_EQ(detector.maxRepeatCount(), 4);
    detector.record(call("Bash:make"), now);
    EXPECT_EQ(detector.maxRepeatCount(), 4);
}

TEST(StuckDetector, ProgressStartsAfresh) {
    StuckDetector detector(kStart);
    for (int i = 0; i < 4; ++i) detector.record(call("Bash:make"), kStart);
    const Date writeAt = addingSeconds(kStart, 90);
    detector.record(call("Write:a.txt", true), writeAt);
    EXPECT_EQ(detector.lastProgressAt, writeAt);
    EXPECT_EQ(detector.recentSignatures, std::vector<std::string>{"Write:a.txt"});
    EXPECT_EQ(detector.maxRepeatCount(), 1);

    detector.record(call("Bash:make"), writeAt);
    detector.noteProgress(addingSeconds(kStart, 120));
    EXPECT_TRUE(detector.recentSignatures.empty());
    EXPECT_EQ(detector.lastProgressAt, addingSeconds(kStart, 120));
}

TEST(StuckDetector, SignaturesAreCaseSensitive) {
    StuckDetector detector(kStart);
    for (const char* signature : {"Bash:ls", "bash:ls", "Bash:LS", "Bash:ls"}) detector.record(call(signature), kStart);
    EXPECT_EQ(detector.maxRepeatCount(), 2);
}

TEST(StuckDetector, JSONForm) {
    StuckDetector detector(kStart);
    detector.record(call("a"), kStart);
    detector.record(call("b"), kStart);
    EXPECT_EQ(toJSON(detector),
              Json::parse(R"({"recentSignatures":["a","b"],"lastProgressAt":"2026-03-01T10:00:00Z"})"));
    EXPECT_EQ(roundTrip(detector), detector);
    expectEveryKeyRequired<StuckDetector>(toJSON(detector), {"recentSignatures", "lastProgressAt"});

    StuckDetector reordered(kStart);
    reordered.record(call("b"), kStart);
    reordered.record(call("a"), kStart);
    EXPECT_NE(reordered, detector);
}
