/*
 * Keeps logind's idle and sleep block locks, one per kind, and passes each switch on to the
 * desktop session when one is given. `set` replaces a lock only when its description changes,
 * taking the new one before dropping the old, and `hold` reads both sources back as holders and a
 * problem text.
 */
#include "OrviaBus/IdleSleepAssertion.hpp"

#include <vector>

#include "OrviaCore/JoinedText.hpp"

namespace orvia {

// Off releases every lock; on skips a lock already held with the same description, so repeating a
// call asks logind nothing.
void IdleSleepAssertion::set(bool on, const std::string& reason) {
    on_ = on;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (!on) {
            locks_[i].release();
            continue;
        }
        if (locks_[i].isHeld() && reasons_[i] == reason) continue;
        // The new lock is taken while the old one still holds, so the kind is
        // never left unblocked; a refused one leaves the old in place.
        InhibitorLock fresh = take_(kinds[i], reason);
        // A refusal with nothing held before still stores the empty lock and the reason, so the
        // next set(true) sees it unheld and asks again.
        if (!fresh.isHeld() && locks_[i].isHeld()) continue;
        locks_[i] = std::move(fresh);
        reasons_[i] = reason;
    }
    if (desktop_) desktop_->inhibit(on, reason);
}

bool IdleSleepAssertion::isHeld() const {
    if (locks_[0].isHeld() || locks_[1].isHeld()) return true;
    if (!desktop_) return false;
    auto desktop = desktop_->state();
    return desktop.sessionManager.held || desktop.powerManager.held;
}

AwakeHold IdleSleepAssertion::hold() const {
    AwakeHold hold;
    std::vector<std::string> failures;
    // Index 0 is "idle" and 1 is "sleep", by the order of `kinds`.
    const bool idleLock = locks_[0].isHeld(), sleepLock = locks_[1].isHeld();
    if (idleLock) hold.holders.push_back("logind's idle lock");
    if (sleepLock) hold.holders.push_back("logind's sleep lock");
    if (!idleLock && !sleepLock)
        failures.push_back("logind gave no idle or sleep lock");
    else if (!idleLock || !sleepLock)
        failures.push_back(idleLock ? "logind gave no sleep lock" : "logind gave no idle lock");

    DesktopHoldState desktop;
    if (desktop_) desktop = desktop_->state();
    if (desktop.sessionManager.held) hold.holders.push_back("the GNOME session");
    if (desktop.sessionManager.refused) failures.push_back("the GNOME session refused to hold off suspend");
    if (desktop.sessionManager.silent) failures.push_back("the GNOME session does not answer");
    if (desktop.powerManager.held) hold.holders.push_back("the desktop's power manager");
    if (desktop.powerManager.refused) failures.push_back("the desktop's power manager refused to hold off sleep");
    if (desktop.powerManager.silent) failures.push_back("the desktop's power manager does not answer");

    // While off, or while the desktop is still switching or asking, holders are listed but no
    // problem is set.
    if (!on_ || desktop.pending) return hold;
    // The desktop's power manager decides idle suspend where it runs: logind's
    // locks alone do not stop it.
    auto failed = [](const DesktopInhibitorState& service) { return service.refused || service.silent; };
    // With another holder present, a single missing logind lock alone sets no problem.
    if (hold.holders.empty() || failed(desktop.sessionManager) || failed(desktop.powerManager))
        hold.problem = joined(failures, "; ");
    return hold;
}

void IdleSleepAssertion::settle(std::chrono::milliseconds limit) {
    if (desktop_) desktop_->settle(limit);
}

} // namespace orvia
