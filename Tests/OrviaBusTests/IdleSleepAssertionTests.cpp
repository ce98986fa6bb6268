/*
 * Drives IdleSleepAssertion through the callable that FakeLocks::take hands it, so each lock it
 * asks for is a pipe end, and the fake can tell when that end is closed. The tests check four
 * things: a reason yields one idle and one sleep lock, and repeating the reason asks for nothing.
 * A new reason replaces the old locks with no gap in cover. A refusal keeps what was held and is
 * retried on the next set. Destroying the assertion releases everything.
 */
#include <gtest/gtest.h>

#include "OrviaBus/IdleSleepAssertion.hpp"
#include "OrviaBusTests/FakeLocks.hpp"

using namespace orvia;
using namespace orvia::testing;

namespace {

// Each set with a new reason asks once per kind, idle then sleep, so its name is recorded twice.
std::vector<std::string> twice(const std::string& name) { return {name, name}; }

} // namespace

TEST(IdleSleepAssertion, TakesOneLockPerKindAndTakesItAgainOnlyForANewReason) {
    FakeLocks locks;
    IdleSleepAssertion assertion(locks.take());
    EXPECT_FALSE(assertion.isHeld());

    assertion.set(true, "claude working");
    // The same reason while held asks for nothing new, so kinds stays at two entries.
    assertion.set(true, "claude working");
    EXPECT_TRUE(assertion.isHeld());
    EXPECT_EQ(locks.kinds(), (std::vector<std::string>{"idle", "sleep"}));
    EXPECT_EQ(locks.names(), twice("claude working"));
    EXPECT_EQ(locks.held(), 2);
    EXPECT_EQ(assertion.hold(), (AwakeHold{{"logind's idle lock", "logind's sleep lock"}}));

    assertion.set(false, "claude working");
    // Releasing an assertion that is already released asks for nothing and holds nothing.
    assertion.set(false, "");
    EXPECT_FALSE(assertion.isHeld());
    EXPECT_EQ(locks.held(), 0);
    EXPECT_EQ(assertion.hold(), AwakeHold{});

    assertion.set(true, "codex working");
    // Two names come from the first set and two from this one, so the release did not leave the
    // old reason counted as held.
    EXPECT_EQ(locks.names().size(), 4u);
    EXPECT_EQ(locks.names().back(), "codex working");
}

TEST(IdleSleepAssertion, ANewReasonTakesNewLocksBeforeReleasingTheOldOnes) {
    FakeLocks locks;
    IdleSleepAssertion assertion(locks.take());
    assertion.set(true, "Claude (proj) working");
    assertion.set(true, "Claude (other) working");
    EXPECT_EQ(locks.names(), (std::vector<std::string>{"Claude (proj) working", "Claude (proj) working",
                                                       "Claude (other) working", "Claude (other) working"}));
    EXPECT_EQ(locks.kinds(), (std::vector<std::string>{"idle", "sleep", "idle", "sleep"}));
    // Each new lock was asked for while both old ones still held.
    EXPECT_EQ(locks.heldAtTakes(), (std::vector<int>{0, 1, 2, 2}));
    // The old pair is closed once the new pair is in, which leaves exactly two.
    EXPECT_EQ(locks.held(), 2);
    EXPECT_TRUE(assertion.isHeld());
}

TEST(IdleSleepAssertion, ANewReasonRefusedKeepsTheOldLocksAndIsAskedForAgain) {
    FakeLocks locks;
    IdleSleepAssertion assertion(locks.take());
    assertion.set(true, "old");
    locks.refuse(true);
    assertion.set(true, "new");
    EXPECT_EQ(locks.held(), 2);
    EXPECT_EQ(assertion.hold(), (AwakeHold{{"logind's idle lock", "logind's sleep lock"}}));

    locks.refuse(false);
    // This is the same reason as the refused set, yet it asks again, since it was never granted.
    assertion.set(true, "new");
    EXPECT_EQ(locks.names(), (std::vector<std::string>{"old", "old", "new", "new", "new", "new"}));
    EXPECT_EQ(locks.held(), 2);
    // It is now held, so repeating it asks for nothing, and names stays at six: two old, two
    // refused, two granted.
    assertion.set(true, "new");
    EXPECT_EQ(locks.names().size(), 6u);
}

TEST(IdleSleepAssertion, RefusedLocksAreAskedForAgainOnTheNextSetAndSaidSo) {
    FakeLocks locks;
    IdleSleepAssertion assertion(locks.take());
    locks.refuse(true);
    assertion.set(true, "first");
    EXPECT_FALSE(assertion.isHeld());
    // A refusal shows up as no locks listed plus a problem text, rather than as an error.
    EXPECT_EQ(assertion.hold(), (AwakeHold{{}, "logind gave no idle or sleep lock"}));

    locks.refuse(false);
    assertion.set(true, "second");
    EXPECT_TRUE(assertion.isHeld());
    EXPECT_EQ(locks.names(), (std::vector<std::string>{"first", "first", "second", "second"}));
    // The problem clears as soon as a later set gets its locks.
    EXPECT_EQ(assertion.hold().problem, std::nullopt);
}

TEST(IdleSleepAssertion, DestroyingAHeldAssertionReleasesIt) {
    FakeLocks locks;
    {
        IdleSleepAssertion assertion(locks.take());
        assertion.set(true, "agent running");
        EXPECT_EQ(locks.held(), 2);
    }
    // The assertion's destructor closed both pipe ends it held, so the fake counts none.
    EXPECT_EQ(locks.held(), 0);
}
