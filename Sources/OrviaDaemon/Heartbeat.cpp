/*
 * Stores each beat as a raw tick count in an atomic, rebuilt as a time point on reading.
 */
#include "OrviaDaemon/Heartbeat.hpp"

namespace orvia {

Heartbeat::Heartbeat(Source clock) : clock_(std::move(clock)), value_(clock_().time_since_epoch().count()) {}

void Heartbeat::beat() { value_.store(clock_().time_since_epoch().count()); }

Heartbeat::Clock::time_point Heartbeat::value() const { return Clock::time_point(Clock::duration(value_.load())); }

// Negative when `now` comes before the last beat.
double Heartbeat::age(Clock::time_point now) const { return std::chrono::duration<double>(now - value()).count(); }

} // namespace orvia
