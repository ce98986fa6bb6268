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
    timer_ = queue_.repeating(firstCheck, checkInterval, [this] { check(); });
}

void HangWatchdog::check() {
    if (auto seconds = hangSeconds(heartbeat_.age(queue_.now()))) onHang_(*seconds);
}

} // namespace orvia
