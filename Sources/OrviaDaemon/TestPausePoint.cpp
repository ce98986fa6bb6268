#include "OrviaDaemon/TestPausePoint.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "OrviaDaemon/Log.hpp"

namespace orvia::TestPausePoint {

std::function<void(std::string_view step)> fromEnvironment() {
    const char* wanted = std::getenv("ORVIA_TEST_PAUSE_AT");
    if (!wanted || !*wanted) return {};
    return [wanted = std::string(wanted)](std::string_view step) {
        if (step != wanted) return;
        Log::info("paused at " + wanted);
        for (;;) ::pause();
    };
}

} // namespace orvia::TestPausePoint
