#pragma once

#include <chrono>
#include <functional>
#include <mutex>

namespace orvia {

/// When the service's queue last proved to be alive. Measured on the
/// monotonic clock: a machine waking from sleep, or a clock being set, is
/// no sign of a hang. The only member of the service another thread reads.
class Heartbeat {
public:
    using Clock = std::chrono::steady_clock;
    using Source = std::function<Clock::time_point()>;

    /// The value starts at the time of creation.
    explicit Heartbeat(Source clock = Clock::now);

    void beat();
    Clock::time_point value() const;
    /// Seconds from the last beat to `now`.
    double age(Clock::time_point now) const;

private:
    Source clock_;
    mutable std::mutex lock_;
    Clock::time_point value_;
};

} // namespace orvia
