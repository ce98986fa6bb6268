#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvia {

class BusConnection;

/// One desktop service that takes inhibitors, as last seen.
struct DesktopInhibitorState {
    /// Its name is on the session bus.
    bool present = false;
    /// Our inhibitor is held by it (and, for the session manager, checked).
    bool held = false;
    /// It was asked for the inhibitor and did not grant it.
    bool refused = false;
    /// It was asked for the inhibitor and has not answered within the limit.
    bool silent = false;

    bool operator==(const DesktopInhibitorState&) const = default;
};

/// What the desktop session holds for us.
struct DesktopHoldState {
    /// GNOME's session manager, which its power daemon asks before suspending.
    DesktopInhibitorState sessionManager;
    /// org.freedesktop.PowerManagement: KDE Plasma's and Xfce's power managers.
    DesktopInhibitorState powerManager;
    /// A switch on or off not yet carried out, or an inhibitor still being
    /// asked for within the limit.
    bool pending = false;

    bool operator==(const DesktopHoldState&) const = default;
};

/// The user's desktop session on the session bus: its suspend inhibitors.
/// Desktop power managers decide idle suspend themselves, so they must be
/// told, and an inhibitor lives only as long as the connection that took it:
/// one connection stays open on its own thread ("orvia.session"), which
/// takes an inhibitor again at once when its service restarts (its name
/// vanishes and comes back). Every call is sent without waiting, so a slow
/// service holds up neither the caller nor another service's inhibitor; the
/// connection closes only when the bus goes. The thread sleeps until asked
/// for something new or the bus has something for it. Thread-safe.
class DesktopSession {
public:
    using Clock = std::chrono::steady_clock;
    /// The desktop entry's id (orvia.desktop): GNOME refuses an inhibitor
    /// without an application id.
    static constexpr const char* applicationID = "orvia";
    /// GNOME's "suspend" inhibit flag. Never "idle" (8): the screen may still
    /// dim, blank and lock as the user set it.
    static constexpr uint32_t suspendFlag = 4;
    /// Without a bus, how often a wanted hold tries to connect again.
    static constexpr std::chrono::seconds reconnectInterval{60};
    /// A power manager claims its name before it publishes its object: how
    /// long after the name came "no such object" means "not ready yet", and
    /// how soon it is asked again meanwhile.
    static constexpr std::chrono::milliseconds notReadyWindow{5000};
    static constexpr std::chrono::milliseconds notReadyRetry{400};
    /// KDE enforces an inhibitor some 5 s after granting it but drops one at
    /// once: a new one replaces the old only once the power manager lists it,
    /// or after this long when it lists nothing or never lists it.
    static constexpr std::chrono::milliseconds listingLimit{10'000};
    /// How often the power manager's list is read meanwhile.
    static constexpr std::chrono::milliseconds listingRetry{250};

    /// Starts the thread; connects when first asked to hold. `keepOldFor`:
    /// how long an inhibitor replaced by one with a new reason is kept at
    /// most while the power manager does not list the new one.
    explicit DesktopSession(std::chrono::milliseconds keepOldFor = listingLimit);
    /// Releases what is held and closes the connection.
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    /// Holds or releases the suspend inhibitors of every desktop service on
    /// the bus, with `reason`. A held inhibitor whose reason changes is
    /// replaced: the new one is asked for first and the old one released once
    /// the new one holds (kept when the new one is refused); the power
    /// manager's old one goes only once it lists the new one, or after
    /// `keepOldFor`. Releasing lets go of everything at once. Returns at once,
    /// and wakes the thread only for a switch, a new reason, or while on to
    /// ask a service that refused once more.
    void inhibit(bool on, const std::string& reason);
    /// Waits up to `limit` until every `inhibit` so far is carried out and
    /// answered, and an inhibitor it replaced let go; whether it was.
    bool settle(std::chrono::milliseconds limit);
    DesktopHoldState state() const;

private:
    struct Loop;
    /// One service's state as the thread last left it.
    struct Published {
        bool present = false;
        bool held = false;
        bool refused = false;
        /// Since when the answer to an inhibitor asked for is awaited.
        std::optional<Clock::time_point> askedAt;
        /// Not ready yet, asked again shortly.
        bool retrying = false;
    };

    void run();
    void wake() const;
    /// Tries to connect when a hold is wanted and no connection is open,
    /// at most once a `reconnectInterval`; under the mutex. Whether the
    /// thread got a connection to take over.
    bool connectIfDue();
    static DesktopInhibitorState inhibitorState(const Published& published, Clock::time_point now, bool& asking);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Asked for, under the mutex.
    bool on_ = false;
    std::string reason_;
    uint64_t switches_ = 0;
    uint64_t requests_ = 0;
    bool stop_ = false;
    std::unique_ptr<BusConnection> connection_;
    std::optional<Clock::time_point> lastConnect_;
    // Carried out, under the mutex.
    uint64_t switchesDone_ = 0;
    uint64_t requestsDone_ = 0;
    bool connected_ = false;
    bool busy_ = false;
    Published session_;
    Published power_;

    const std::chrono::milliseconds keepOldFor_;
    int wakeDescriptor_ = -1;
    std::thread thread_;
};

} // namespace orvia
