#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "OrviaDaemon/Heartbeat.hpp"
#include "OrviaKit/SerialQueue.hpp"

namespace orvia {

/// Ends a service whose queue has shown no sign of life for more than a
/// minute, so the service manager starts a fresh one. Runs on its own queue
/// and touches nothing of the service but the heartbeat.
class HangWatchdog {
public:
    /// Longer silence than this is a hang; exactly this much is not.
    static constexpr double silenceBound = 60;
    static constexpr std::chrono::seconds firstCheck{60};
    static constexpr std::chrono::seconds checkInterval{10};
    static constexpr int exitStatus = 70;

    /// Given the whole seconds of silence once a hang is found.
    using OnHang = std::function<void(int64_t seconds)>;

    /// The whole seconds of silence when `age` is above the bound.
    static std::optional<int64_t> hangSeconds(double age);

    /// "HANG: engine queue silent for <n>s; exiting so systemd restarts orviad".
    static std::string hangLine(int64_t seconds);

    /// Logs "HANG: engine queue silent for <n>s; exiting so systemd restarts
    /// orviad" and ends the process at once with status 70: nothing is given
    /// back, the next start thaws what the store recorded.
    static void exitForHang(int64_t seconds);

    /// `queue` runs the checks and its clock measures the heartbeat's age.
    HangWatchdog(Heartbeat& heartbeat, SerialQueue& queue, OnHang onHang = exitForHang);

    /// Beats the heartbeat, so the first check measures from now, and
    /// checks after a minute, then every ten seconds.
    void start();

    /// One check, as the timer runs it.
    void check();

private:
    Heartbeat& heartbeat_;
    SerialQueue& queue_;
    OnHang onHang_;
    SerialQueue::Timer timer_;
};

} // namespace orvia
