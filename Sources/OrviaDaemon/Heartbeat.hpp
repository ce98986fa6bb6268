#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace orvia {

/// When the service's queue last proved to be alive. Measured on the
/// monotonic clock: a machine waking from sleep, or a clock being set, is
/// no sign of a hang. The only member of the service another thread reads:
/// an atomic rather than a lock, since the watchdog looks exactly when a
/// tick beats, and a lock would make one of them sleep on the other.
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
    std::atomic<Clock::rep> value_;
};

} // namespace orvia
