#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

/// Skips the current test unless it runs as root, naming what root is needed
/// for ("needs root: " and `why`). An ordinary user's run skips it; the CI,
/// which runs as root, still runs it. Use it in a test body or a fixture's
/// SetUp.
#define ORVIA_NEEDS_ROOT(why)                                                                                          \
    do {                                                                                                               \
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: " << (why);                                                 \
    } while (false)

namespace orvia::testing {

/// For a helper that a fixture holds, where GTEST_SKIP cannot be used (a
/// constructor): true as root; otherwise marks the running test skipped,
/// naming `why`, and answers false. Called while the fixture is made, the
/// test's body then does not run; called in a body, the caller must return.
inline bool runsAsRoot(const std::string& why) {
    if (::geteuid() == 0) return true;
    [&] { GTEST_SKIP() << "needs root: " << why; }();
    return false;
}

} // namespace orvia::testing
