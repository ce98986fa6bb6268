#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "OrviaBus/DesktopSession.hpp"
#include "OrviaBus/InhibitorLock.hpp"
#include "OrviaKit/AwakeHold.hpp"

namespace orvia {

/// Keeps the machine from sleeping while the user is idle, for as long as it
/// is held; released when destroyed. logind's block locks stop logind's own
/// idle action, the idle daemons of tiling desktops and other users' suspend
/// requests; the desktop's own inhibitors stop its power manager, which
/// decides idle suspend by itself and whose request logind grants against
/// its own user's locks.
class IdleSleepAssertion {
public:
    /// Takes a logind lock of one kind with the given description; a lock
    /// that is not held means failure.
    using Take = std::function<InhibitorLock(const std::string& what, const std::string& why)>;

    /// One lock per kind: logind authorises a lock naming several kinds by the
    /// strictest policy among them (the lid switch's), which refuses sessions
    /// that are not active.
    static constexpr std::array<const char*, 2> kinds{"idle", "sleep"};

    /// `desktop`, when given, also holds the desktop session's inhibitors.
    explicit IdleSleepAssertion(Take take = takeLogindLock, std::shared_ptr<DesktopSession> desktop = nullptr)
        : take_(std::move(take)), desktop_(std::move(desktop)) {}

    static InhibitorLock takeLogindLock(const std::string& what, const std::string& why) {
        return InhibitorLock::take(what, why);
    }

    /// Takes each lock that is not held yet with `reason` as its description
    /// (logind names "Orvia" as its owner beside it), and the desktop's
    /// inhibitors with `reason`, or releases them all. A held lock with
    /// another description is replaced: the new one is taken first and the
    /// old one released after, or kept while the new one is refused. One
    /// refused is asked for again by the next `set(true, …)`.
    void set(bool on, const std::string& reason);

    /// Something holds the computer awake.
    bool isHeld() const;
    /// What holds it now, and why it may still sleep on idle when it may.
    AwakeHold hold() const;
    /// Waits up to `limit` until the desktop has carried out the last `set`.
    void settle(std::chrono::milliseconds limit);

private:
    Take take_;
    std::shared_ptr<DesktopSession> desktop_;
    std::array<InhibitorLock, kinds.size()> locks_;
    /// The description each held lock was taken with.
    std::array<std::string, kinds.size()> reasons_;
    bool on_ = false;
};

} // namespace orvia
