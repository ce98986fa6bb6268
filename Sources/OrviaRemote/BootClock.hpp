#pragma once

#include <time.h>

#include <chrono>

namespace orvia {

/// Time since boot, counting the time the computer slept (CLOCK_BOOTTIME).
/// steady_clock (CLOCK_MONOTONIC) stands still during a suspend, so a resume
/// from sleep would look as if no time had passed; this clock shows it as
/// the gap it was. Never goes back.
struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept {
        timespec now{};
        ::clock_gettime(CLOCK_BOOTTIME, &now);
        return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
    }
};

} // namespace orvia
