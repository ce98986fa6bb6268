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
    static constexpr std::chrono::seconds silenceLimit{60};
    /// When a check comes exactly at the bound and finds no newer beat, the
    /// next one follows this much later.
    static constexpr std::chrono::seconds recheckInterval{10};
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
    /// checks after a minute.
    void start();

    /// One check, as the timer runs it: ends a hung service, otherwise
    /// sleeps until the queue would have been silent for a minute (the last
    /// beat plus a minute), so a live service costs one wake-up a minute and
    /// a hung one ends 60 to 70 seconds after its last beat.
    void check();

private:
    void checkAt(SerialQueue::Clock::time_point deadline);

    Heartbeat& heartbeat_;
    SerialQueue& queue_;
    OnHang onHang_;
    SerialQueue::Timer timer_;
};

} // namespace orvia
