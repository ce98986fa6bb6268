#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "OrviaBus/BusConnection.hpp"

namespace orvia {

/// Seconds since the user's last input from the desktop's idle monitor
/// (GNOME's, else KDE's screen saver), read on a session-bus connection of
/// its own, so a stalled monitor never costs an inhibitor. Made for a caller
/// that reads it every few seconds: between readings nothing runs, and an
/// answer that comes too late for one reading serves the next. Used from one
/// thread at a time.
class DesktopIdleTime {
public:
    using Clock = std::chrono::steady_clock;

    DesktopIdleTime();
    DesktopIdleTime(const DesktopIdleTime&) = delete;
    DesktopIdleTime& operator=(const DesktopIdleTime&) = delete;

    /// The idle time; none when neither monitor is on the bus or answers.
    /// Waits at most `limit`: without an answer by then, the answer before
    /// stands in once. Without a bus, tries to connect at most once a
    /// `DesktopSession::reconnectInterval`, never waiting for it.
    std::optional<double> seconds(std::chrono::milliseconds limit);

private:
    struct Monitor {
        DesktopIdleTime* owner = nullptr;
        const BusObject* object = nullptr;
        bool present = false;
        /// NameHasOwner, until answered.
        BusSlot presence{nullptr, &sd_bus_slot_unref};
    };

    void connect();
    void disconnect();
    /// Handles what arrived until `done` or `until`; false when the bus went.
    template <typename Done>
    bool waitFor(Done done, Clock::time_point until);
    static int ownerKnown(sd_bus_message* reply, void* data, sd_bus_error*);
    static int ownerChanged(sd_bus_message* message, void* data, sd_bus_error*);
    static int answered(sd_bus_message* reply, void* data, sd_bus_error*);

    std::unique_ptr<BusConnection> bus_;
    Clock::time_point connectedAt_;
    std::optional<Clock::time_point> lastConnect_;
    std::array<Monitor, 2> monitors_;
    /// The call in flight, and which monitor it went to.
    BusSlot call_{nullptr, &sd_bus_slot_unref};
    const Monitor* asked_ = nullptr;
    /// The call in flight has been waited on by a reading after the one
    /// that sent it: the next reading gives it up and asks again.
    bool callCarried_ = false;
    std::optional<double> answer_;
    /// An answer came since the last reading.
    bool fresh_ = false;
    /// The answer has stood in for a late one already.
    bool lent_ = false;
};

} // namespace orvia
