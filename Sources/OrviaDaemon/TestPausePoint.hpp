#pragma once

#include <functional>
#include <string_view>

namespace orvia::TestPausePoint {

/// A test hook, for whole-program tests only. The steps where a crash of the
/// service matters most (between recording processes and stopping them,
/// between continuing them and forgetting them) are too short for a test to
/// kill the service inside them by chance. When the environment variable
/// "ORVIA_TEST_PAUSE_AT" names a step, the returned function logs
/// "paused at <step>" on reaching it and then lets the calling thread sleep
/// for good, so the test can kill the service exactly there. Without the
/// variable it is empty and the service never calls it.
std::function<void(std::string_view step)> fromEnvironment();

} // namespace orvia::TestPausePoint
