#include <gtest/gtest.h>

#include "OrviaBus/IdleSleepAssertion.hpp"
#include "OrviaBusTests/FakeLocks.hpp"

using namespace orvia;
using namespace orvia::testing;

TEST(IdleSleepAssertion, HeldLockKeepsItsFirstNameUntilReleased) {
    FakeLocks locks;
    IdleSleepAssertion assertion(locks.take());
    EXPECT_FALSE(assertion.isHeld());

    assertion.set(true, "claude working");
    assertion.set(true, "codex working");
    EXPECT_TRUE(assertion.isHeld());
    EXPECT_EQ(locks.names(), std::vector<std::string>{"Orvia: claude working"});
    EXPECT_EQ(locks.held(), 1);

    assertion.set(false, "claude working");
    assertion.set(false, "");
    EXPECT_FALSE(assertion.isHeld());
    EXPECT_EQ(locks.held(), 0);

    assertion.set(true, "codex working");
    EXPECT_EQ(locks.names(), (std::vector<std::string>{"Orvia: claude working", "Orvia: codex working"}));
}

TEST(IdleSleepAssertion, RefusedLockIsAskedForAgainOnTheNextSet) {
    FakeLocks locks;
    IdleSleepAssertion assertion(locks.take());
    locks.refuse(true);
    assertion.set(true, "first");
    EXPECT_FALSE(assertion.isHeld());

    locks.refuse(false);
    assertion.set(true, "second");
    EXPECT_TRUE(assertion.isHeld());
    EXPECT_EQ(locks.names(), (std::vector<std::string>{"Orvia: first", "Orvia: second"}));
}

TEST(IdleSleepAssertion, DestroyingAHeldAssertionReleasesIt) {
    FakeLocks locks;
    {
        IdleSleepAssertion assertion(locks.take());
        assertion.set(true, "agent running");
        EXPECT_EQ(locks.held(), 1);
    }
    EXPECT_EQ(locks.held(), 0);
}
