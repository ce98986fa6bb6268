#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "OrviaBus/IdleSleepAssertion.hpp"
#include "OrviaCore/PowerPlan.hpp"
#include "OrviaKit/HelperClient.hpp"
#include "OrviaKit/OrviaPaths.hpp"

namespace orvia {

/// Turns each power plan into effects on the machine: the idle-sleep
/// assertion in this process, the rest through the root helper. Used from the
/// service's queue only; each helper exchange blocks it for at most 3 seconds.
class PowerController {
public:
    /// Puts the machine to sleep at once without the helper.
    using Suspend = std::function<void()>;

    static constexpr double helperTimeout = 3.0;

    /// `helperUnitFile` is the helper's service description: the helper counts as
    /// installed while it exists.
    explicit PowerController(HelperClient helper, IdleSleepAssertion assertion = IdleSleepAssertion(),
                             Suspend suspend = defaultSuspend(),
                             std::filesystem::path helperUnitFile = std::string(OrviaPaths::helperUnitFile));

    /// Holds the assertion as the plan says, named after its first reason
    /// ("agent running" without one), and hands the lid and update flags to
    /// the helper, which also takes the exchange as a heartbeat.
    void apply(const PowerPlan& plan);
    /// Releases everything; at the service's start and shutdown. Waits up to
    /// one bus call's time limit for the desktop to let go.
    void restoreDefaults();
    /// Asks the helper to sleep the machine; without an answer from it,
    /// suspends through logind. Never changes the helper's reachability.
    void sleepNow();

    bool holdsIdleAssertion() const { return assertion_.isHeld(); }
    /// What holds the computer awake now, for the status.
    AwakeHold awakeHold() const { return assertion_.hold(); }
    /// Waits until the desktop has answered the last `apply`, or until a
    /// service that has not counts as silent (a bus call's time limit).
    void settle();
    /// Whether the last plan or restore exchange with the helper worked.
    bool helperReachable() const { return helperReachable_; }
    /// The text of the last failed plan exchange; cleared by a good one.
    const std::optional<std::string>& lastHelperError() const { return lastHelperError_; }
    /// `plan` as it holds on the machine: its lid and update flags only where
    /// the helper's last answer says it holds them (it may not get logind's
    /// lid lock, or find the update setting overridden).
    PowerPlan inForce(PowerPlan plan) const;

private:
    static Suspend defaultSuspend();
    bool helperInstalled() const { return helper_.isInstalled(helperUnitFile_); }

    IdleSleepAssertion assertion_;
    HelperClient helper_;
    Suspend suspend_;
    std::filesystem::path helperUnitFile_;
    bool helperReachable_ = false;
    std::optional<std::string> lastHelperError_;
    /// What the helper answered it holds; nothing without an answer.
    std::optional<HelperPlan> helperPlan_;
};

} // namespace orvia
