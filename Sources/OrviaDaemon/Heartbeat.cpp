#include "OrviaDaemon/Heartbeat.hpp"

namespace orvia {

Heartbeat::Heartbeat(Source clock) : clock_(std::move(clock)), value_(clock_()) {}

void Heartbeat::beat() {
    auto now = clock_();
    std::lock_guard guard(lock_);
    value_ = now;
}

Heartbeat::Clock::time_point Heartbeat::value() const {
    std::lock_guard guard(lock_);
    return value_;
}

double Heartbeat::age(Clock::time_point now) const { return std::chrono::duration<double>(now - value()).count(); }

} // namespace orvia
