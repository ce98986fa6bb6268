#include "OrviaDaemon/HangWatchdog.hpp"

#include <unistd.h>

#include <string>

#include "OrviaDaemon/Log.hpp"

namespace orvia {

std::optional<int64_t> HangWatchdog::hangSeconds(double age) {
    if (!(age > silenceBound)) return std::nullopt;
    return static_cast<int64_t>(age);
}

std::string HangWatchdog::hangLine(int64_t seconds) {
    return "HANG: engine queue silent for " + std::to_string(seconds) + "s; exiting so systemd restarts orviad";
}

void HangWatchdog::exitForHang(int64_t seconds) {
    Log::info(hangLine(seconds));
    ::_exit(exitStatus);
}

HangWatchdog::HangWatchdog(Heartbeat& heartbeat, SerialQueue& queue, OnHang onHang)
    : heartbeat_(heartbeat),
      queue_(queue),
      onHang_(std::move(onHang)) {}

void HangWatchdog::start() {
    heartbeat_.beat();
    checkAt(heartbeat_.value() + silenceLimit);
}

void HangWatchdog::check() {
    const auto now = queue_.now();
    const auto beat = heartbeat_.value();
    if (auto seconds = hangSeconds(std::chrono::duration<double>(now - beat).count())) onHang_(*seconds);
    // Beats are not watched as they come: the next look is due only when the
    // latest one would be a minute old.
    const auto due = beat + silenceLimit;
    checkAt(due > now ? due : now + recheckInterval);
}

void HangWatchdog::checkAt(SerialQueue::Clock::time_point deadline) {
    // The repeat is only a fallback: every check sets its own next deadline.
    timer_ = queue_.repeating(deadline - queue_.now(), recheckInterval, [this] { check(); });
}

} // namespace orvia
