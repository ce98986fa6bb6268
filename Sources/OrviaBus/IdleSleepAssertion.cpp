#include "OrviaBus/IdleSleepAssertion.hpp"

namespace orvia {

InhibitorLock IdleSleepAssertion::takeIdleSleepInhibitor(const std::string& name) {
    return InhibitorLock::take("idle:sleep", name);
}

void IdleSleepAssertion::set(bool on, const std::string& reason) {
    if (on == isHeld()) return;
    if (on)
        lock_ = take_("Orvia: " + reason);
    else
        lock_.release();
}

} // namespace orvia
