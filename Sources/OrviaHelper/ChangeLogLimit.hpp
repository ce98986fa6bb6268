#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace orvia {

/// Keeps a plan switched back and forth from filling the helper's log: the
/// first `freeLines` change lines of a `window` are written, the rest only
/// counted, and the count is handed out once the window has passed, for one
/// line that sums them up. Windows run on the monotonic clock.
class ChangeLogLimit {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr std::size_t freeLines = 10;
    static constexpr std::chrono::seconds window{60};

    /// Whether a change line at `now` is written; one that is not is counted.
    bool admit(TimePoint now);

    /// How many lines were held back in a window that has ended by `now`;
    /// each count is handed out once, and 0 when there is none.
    std::size_t takeHeldBack(TimePoint now);

private:
    std::optional<TimePoint> windowStart_;
    std::size_t written_ = 0;
    std::size_t heldBack_ = 0;
};

} // namespace orvia
