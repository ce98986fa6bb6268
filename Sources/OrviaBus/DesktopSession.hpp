#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvia {

/// One desktop service that takes inhibitors, as last seen.
struct DesktopInhibitorState {
    /// Its name is on the session bus.
    bool present = false;
    /// Our inhibitor is held by it (and, for the session manager, checked).
    bool held = false;
    /// It was asked for the inhibitor and did not grant it.
    bool refused = false;

    bool operator==(const DesktopInhibitorState&) const = default;
};

/// What the desktop session holds for us.
struct DesktopHoldState {
    /// GNOME's session manager, which its power daemon asks before suspending.
    DesktopInhibitorState sessionManager;
    /// org.freedesktop.PowerManagement: KDE Plasma's and Xfce's power managers.
    DesktopInhibitorState powerManager;
    /// A switch on or off not yet carried out.
    bool pending = false;

    bool operator==(const DesktopHoldState&) const = default;
};

/// The user's desktop session on the session bus: its suspend inhibitors
/// and its idle time. Desktop power managers decide idle suspend themselves,
/// so they must be told, and an inhibitor lives only as long as the
/// connection that took it: one connection stays open for this object's
/// life, on its own thread ("orvia.session"), which also takes an inhibitor
/// again at once when its service restarts (its name vanishes and comes
/// back). Callers never wait on the bus beyond the limits they give; every
/// call on the thread is bounded like logind's. Thread-safe.
class DesktopSession {
public:
    /// The desktop entry's id (orvia.desktop): GNOME refuses an inhibitor
    /// without an application id.
    static constexpr const char* applicationID = "orvia";
    /// GNOME's "suspend" inhibit flag. Never "idle" (8): the screen may still
    /// dim, blank and lock as the user set it.
    static constexpr uint32_t suspendFlag = 4;

    /// Starts the thread; connects when first asked for something.
    DesktopSession();
    /// Releases what is held and closes the connection.
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    /// Holds or releases the suspend inhibitors of every desktop service on
    /// the bus, with `reason` (the first reason wins while held). Returns at
    /// once; while on, a refused inhibitor is asked for again on every call.
    void inhibit(bool on, const std::string& reason);
    /// Waits up to `limit` until every `inhibit` so far is carried out;
    /// whether it was.
    bool settle(std::chrono::milliseconds limit);
    DesktopHoldState state() const;

    /// Seconds since the user's last input from the desktop's idle monitor
    /// (GNOME's, else KDE's screen saver); none when neither is on the bus.
    /// Waits at most `limit`: without an answer by then, the answer to the
    /// call before stands in when it came, else none.
    std::optional<double> idleSeconds(std::chrono::milliseconds limit);

private:
    struct Loop;

    void run();
    void wake() const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Asked for, under the mutex.
    bool on_ = false;
    std::string reason_;
    uint64_t switches_ = 0;
    uint64_t requests_ = 0;
    uint64_t idleAsked_ = 0;
    bool stop_ = false;
    // Carried out, under the mutex.
    uint64_t switchesDone_ = 0;
    uint64_t requestsDone_ = 0;
    uint64_t idleAnswered_ = 0;
    std::optional<double> idle_;
    DesktopHoldState state_;

    int wakeDescriptor_ = -1;
    std::thread thread_;
};

} // namespace orvia
