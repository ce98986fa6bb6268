#pragma once

#include <functional>
#include <string>

#include "OrviaBus/InhibitorLock.hpp"

namespace orvia {

/// Keeps the machine from sleeping while the user is idle, for as long as it
/// is held; released when destroyed.
class IdleSleepAssertion {
public:
    /// Takes a lock with the given name; a lock that is not held means failure.
    using Take = std::function<InhibitorLock(const std::string& name)>;

    /// logind's "idle:sleep" inhibitor.
    static InhibitorLock takeIdleSleepInhibitor(const std::string& name);

    explicit IdleSleepAssertion(Take take = takeIdleSleepInhibitor) : take_(std::move(take)) {}

    /// Takes the lock named "Orvia: " and `reason`, or releases it. Does
    /// nothing when `on` equals `isHeld()`: a held lock keeps its first name.
    /// A failed take leaves it not held, so the next `set(true, …)` retries.
    void set(bool on, const std::string& reason);

    bool isHeld() const { return lock_.isHeld(); }

private:
    Take take_;
    InhibitorLock lock_;
};

} // namespace orvia
