#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "OrviaHelper/ChangeLogLimit.hpp"
#include "OrviaHelper/HelperLog.hpp"
#include "OrviaHelper/HelperMachine.hpp"
#include "OrviaHelper/HelperStateFile.hpp"
#include "OrviaHelper/UpdateSetting.hpp"
#include "OrviaKit/HelperPlan.hpp"
#include "OrviaKit/HelperRequest.hpp"
#include "OrviaKit/HelperResponse.hpp"

namespace orvia {

/// The root helper's state and rules: it applies the service's plan (lid
/// sleep off, updates deferred), takes everything back when the service falls
/// silent or the machine gets dangerous, and refuses to keep a hot or nearly
/// empty machine running with its lid closed. Not thread-safe: every call
/// comes from the helper's one queue.
class Helper {
public:
    /// A plan that holds anything is given up after this long without a request.
    static constexpr TimeInterval watchdogTimeout = 30.0;
    /// Running on battery at this charge or less is a reason for a hard kill.
    static constexpr int hardBatteryFloor = 7;

    using WallClock = std::function<Date()>;
    /// Heartbeat ages are measured on this one, so clock changes never fire
    /// or hold back the watchdog.
    using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

    /// What the helper works with; `machine` and `updates` must outlive it.
    struct Parts {
        HelperMachine& machine;
        UpdateSetting& updates;
        HelperStateFile stateFile;
        HelperLog log;
        WallClock wallClock = [] { return std::chrono::system_clock::now(); };
        MonotonicClock monotonicClock = [] { return std::chrono::steady_clock::now(); };
    };

    /// Root (uid 0) is always allowed besides `allowedUIDs`.
    Helper(std::set<uint32_t> allowedUIDs, Parts parts);

    /// Logs "orvia-helper <version> starting; allowed uids [0, …]".
    void logStart() const;

    /// The whole answer to one request line from a peer with `uid`: the uid
    /// is checked before the line is even decoded ("forbidden"); a line that
    /// does not decode gives "bad request". The reply line, compact JSON
    /// without the newline.
    std::string respond(std::string_view line, uint32_t uid);

    /// Stamps the heartbeat and carries out the request; answers the status.
    HelperResponse handle(const HelperRequest& request);

    /// Holds `requested` from now on, changing the machine only where it
    /// differs from what is held; lid sleep stays on while a hard-kill reason
    /// lasts, and while logind refuses the lid lock (asked again at the next
    /// request, the refusal logged once).
    void apply(const HelperPlan& requested);

    /// Lid sleep back on, the update setting given back, nothing held.
    void restoreDefaults(const std::string& reason);

    /// "thermal pressure critical" or "battery at N%" while that holds.
    std::optional<std::string> hardKillReason();

    /// One pass of the 5-second check: a hard kill, or a restore after a
    /// silent service; either sleeps a machine whose lid is closed.
    void watchdog();

    /// Defers updates, saving the user's setting first, or gives the saved
    /// setting back (and removes a deferral of ours that nothing saved).
    /// A deferral that does not take (the user's value cannot be saved, or
    /// the setting does not then read "0") is taken back at once. Returns
    /// whether updates are deferred now. `force` changes nothing.
    bool setUpdateDeferral(bool defer, bool force);

    const std::set<uint32_t>& allowedUIDs() const { return allowedUIDs_; }
    const HelperPlan& plan() const { return plan_; }
    const std::optional<Date>& lastHeartbeat() const { return lastHeartbeat_; }
    /// Whether lid sleep may still be off after a release that failed.
    bool lidSleepRestorePending() const { return lidSleepRestorePending_; }

private:
    /// Changes lid sleep, logging a failure (a refused lock only when its
    /// reason is new); a failed release stays pending. Returns whether it worked.
    bool setLidSleepDisabled(bool disabled);
    /// Logs a change of the plan, unless the plan has changed so often of
    /// late that it is only counted (`ChangeLogLimit`).
    void logChange(const std::string& message);
    /// The line that sums up the changes held back, once their window is over.
    void logHeldBackChanges();
    void sleepNow();
    HelperStatus status() const;
    /// Gives back `saved` and then forgets it; whether that worked (a failure
    /// is logged, and the saved value kept for the next restore).
    bool giveBack(const std::string& saved);

    std::set<uint32_t> allowedUIDs_;
    Parts parts_;
    HelperPlan plan_ = HelperPlan::released();
    /// The deferral last asked for. A deferral that did not take is tried
    /// again only when asked for afresh, not on every request repeating it.
    bool deferralAsked_ = false;
    std::optional<Date> lastHeartbeat_;
    std::optional<std::chrono::steady_clock::time_point> lastHeartbeatTick_;
    bool lidSleepRestorePending_ = false;
    /// Why logind last refused the lid lock, while it keeps refusing.
    std::optional<std::string> lidRefusal_;
    ChangeLogLimit changeLog_;
};

} // namespace orvia
