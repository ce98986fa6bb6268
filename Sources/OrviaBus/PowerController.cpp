#include "OrviaBus/PowerController.hpp"

#include <exception>

#include "OrviaBus/BusConnection.hpp"
#include "OrviaBus/Logind.hpp"

namespace orvia {

PowerController::PowerController(HelperClient helper, IdleSleepAssertion assertion, Suspend suspend,
                                 std::filesystem::path helperUnitFile)
    : assertion_(std::move(assertion)), helper_(std::move(helper)), suspend_(std::move(suspend)),
      helperUnitFile_(std::move(helperUnitFile)) {}

PowerController::Suspend PowerController::defaultSuspend() { return &Logind::suspend; }

void PowerController::apply(const PowerPlan& plan) {
    const std::string reason = plan.reasons.empty() ? "agent running" : plan.reasons.front();
    assertion_.set(plan.preventIdleSleep, reason);
    if (!helperInstalled()) {
        helperReachable_ = false;
        helperPlan_.reset();
        return;
    }
    try {
        helperPlan_ = helper_
                          .send(HelperRequest::Apply{HelperPlan{.disableLidSleep = plan.disableLidSleep,
                                                                .deferOSUpdates = plan.deferOSUpdates}},
                                helperTimeout)
                          .plan;
        helperReachable_ = true;
        lastHelperError_.reset();
    } catch (const std::exception& error) {
        helperReachable_ = false;
        helperPlan_.reset();
        lastHelperError_ = error.what();
    }
}

PowerPlan PowerController::inForce(PowerPlan plan) const {
    plan.disableLidSleep = plan.disableLidSleep && helperPlan_ && helperPlan_->disableLidSleep;
    plan.deferOSUpdates = plan.deferOSUpdates && helperPlan_ && helperPlan_->deferOSUpdates;
    return plan;
}

void PowerController::restoreDefaults() {
    assertion_.set(false, "");
    // Shutdown ends the process next: the release must go out first.
    assertion_.settle(std::chrono::duration_cast<std::chrono::milliseconds>(BusConnection::callLimit));
    helperPlan_.reset();
    if (!helperInstalled()) return;
    try {
        helperPlan_ = helper_.send(HelperRequest::RestoreDefaults{}, helperTimeout).plan;
        helperReachable_ = true;
    } catch (const std::exception&) {
        helperReachable_ = false;
    }
}

void PowerController::settle() {
    // A service that does not answer counts as silent a bus call's time after
    // the desktop's thread asked it, a moment after this wait began.
    assertion_.settle(std::chrono::duration_cast<std::chrono::milliseconds>(BusConnection::callLimit) +
                      std::chrono::milliseconds(250));
}

void PowerController::sleepNow() {
    if (helperInstalled()) {
        try {
            helper_.send(HelperRequest::SleepNow{}, helperTimeout);
            return;
        } catch (const std::exception&) {
            // Falls through to sleeping without the helper.
        }
    }
    suspend_();
}

} // namespace orvia
