#include "OrviaHelper/Helper.hpp"

#include <cmath>
#include <exception>
#include <limits>

#include "OrviaHelper/HelperArguments.hpp"
#include "OrviaKit/OrviaVersion.hpp"

namespace orvia {

Helper::Helper(std::set<uint32_t> allowedUIDs, Parts parts)
    : allowedUIDs_(std::move(allowedUIDs)), parts_(std::move(parts)) {
    allowedUIDs_.insert(0);
}

void Helper::logStart() const {
    parts_.log("orvia-helper " + std::string(OrviaVersion::current) + " starting; allowed uids " +
               HelperArguments::listText(allowedUIDs_));
}

std::string Helper::respond(std::string_view line, uint32_t uid) {
    auto response = [&]() -> HelperResponse {
        if (!allowedUIDs_.contains(uid)) return HelperResponse::Error{"forbidden"};
        std::optional<HelperRequest> request;
        try {
            request = OrviaJSON::decode<HelperRequest>(line);
        } catch (const std::exception&) {
            return HelperResponse::Error{"bad request"};
        }
        return handle(*request);
    }();
    try {
        return OrviaJSON::encode(response, false);
    } catch (const std::exception&) {
        return "";
    }
}

HelperResponse Helper::handle(const HelperRequest& request) {
    lastHeartbeat_ = parts_.wallClock();
    lastHeartbeatTick_ = parts_.monotonicClock();
    logHeldBackChanges();
    if (auto apply = std::get_if<HelperRequest::Apply>(&request)) {
        this->apply(apply->plan);
    } else if (std::holds_alternative<HelperRequest::SleepNow>(request)) {
        this->apply(HelperPlan::released());
        sleepNow();
    } else if (std::holds_alternative<HelperRequest::RestoreDefaults>(request)) {
        restoreDefaults("requested");
    }
    return HelperResponse::Ok{status()};
}

HelperStatus Helper::status() const {
    return HelperStatus{std::string(OrviaVersion::current), plan_, watchdogTimeout, lastHeartbeat_};
}

void Helper::apply(const HelperPlan& requested) {
    bool disable = requested.disableLidSleep;
    if (disable) {
        if (auto reason = hardKillReason()) {
            parts_.log("refusing to disable sleep: " + *reason);
            disable = false;
        }
    }
    if (!requested.disableLidSleep) lidRefusal_.reset();
    if (disable != plan_.disableLidSleep) {
        // A lock logind refused is not held: the plan says so, and the next
        // request asks again. A release that failed is retried by the watchdog.
        if (!setLidSleepDisabled(disable) && disable) disable = false;
        else logChange(std::string("disablesleep \u2192 ") + (disable ? "true" : "false"));
    }
    bool deferred = plan_.deferOSUpdates;
    if (requested.deferOSUpdates != deferralAsked_) {
        deferred = setUpdateDeferral(requested.deferOSUpdates, false);
        deferralAsked_ = requested.deferOSUpdates;
    }
    plan_ = HelperPlan{disable, deferred};
}

void Helper::restoreDefaults(const std::string& reason) {
    setLidSleepDisabled(false);
    setUpdateDeferral(false, true);
    plan_ = HelperPlan::released();
    deferralAsked_ = false;
    lidRefusal_.reset();
    // Only the service's own requests can come again and again.
    const std::string line = "restored defaults (" + reason + ")";
    if (reason == "requested") logChange(line);
    else parts_.log(line);
}

std::optional<std::string> Helper::hardKillReason() {
    if (parts_.machine.thermalLevel() == ThermalLevel::critical) return "thermal pressure critical";
    auto [source, percent] = parts_.machine.powerSource();
    if (source == PowerSource::battery && percent && *percent <= hardBatteryFloor)
        return "battery at " + std::to_string(*percent) + "%";
    return std::nullopt;
}

void Helper::watchdog() {
    logHeldBackChanges();
    // A release that failed earlier is tried again on every pass, so a
    // machine is never left unable to sleep with its lid closed.
    if (lidSleepRestorePending_ && !plan_.disableLidSleep && setLidSleepDisabled(false))
        logChange("disablesleep \u2192 false");

    if (auto reason = hardKillReason(); reason && plan_.disableLidSleep) {
        parts_.log("HARD KILL: " + *reason);
        restoreDefaults(*reason);
        if (parts_.machine.lidClosed()) sleepNow();
        return;
    }
    if (plan_ == HelperPlan::released()) return;

    const double age = lastHeartbeatTick_
                           ? std::chrono::duration<double>(parts_.monotonicClock() - *lastHeartbeatTick_).count()
                           : std::numeric_limits<double>::infinity();
    if (age > watchdogTimeout) {
        const std::string seconds = std::isfinite(age) ? std::to_string(static_cast<int64_t>(age)) : "inf";
        parts_.log("WATCHDOG: no heartbeat for " + seconds + "s");
        restoreDefaults("watchdog");
        if (parts_.machine.lidClosed()) sleepNow();
    }
}

bool Helper::setLidSleepDisabled(bool disabled) {
    try {
        parts_.machine.setLidSleepDisabled(disabled);
        lidSleepRestorePending_ = false;
        if (disabled) lidRefusal_.reset();
        return true;
    } catch (const std::exception& error) {
        const std::string message = std::string("disablesleep ") + (disabled ? "1" : "0") + " failed: " + error.what();
        if (!disabled) {
            lidSleepRestorePending_ = true;
            parts_.log(message);
        } else if (lidRefusal_ != error.what()) {
            // Asked again at every request while refused: said once, and
            // counted with the changes when the plan keeps switching.
            lidRefusal_ = error.what();
            logChange(message);
        }
        return false;
    }
}

void Helper::logChange(const std::string& message) {
    if (changeLog_.admit(parts_.monotonicClock())) parts_.log(message);
}

void Helper::logHeldBackChanges() {
    const std::size_t count = changeLog_.takeHeldBack(parts_.monotonicClock());
    if (count == 0) return;
    parts_.log("plan switched often: " + std::to_string(count) + " more changes within " +
               std::to_string(ChangeLogLimit::window.count()) + "s not logged one by one; now disablesleep " +
               (plan_.disableLidSleep ? "true" : "false") + ", updates " +
               (plan_.deferOSUpdates ? "deferred" : "not deferred"));
}

void Helper::sleepNow() {
    try {
        parts_.machine.sleepNow();
    } catch (const std::exception& error) {
        parts_.log(std::string("sleepnow failed: ") + error.what());
    }
}

bool Helper::setUpdateDeferral(bool defer, bool /*force*/) {
    const auto saved = parts_.stateFile.load().originalAutoInstall;
    if (defer) {
        // A second deferral must not save the deferred value as the user's.
        if (saved) return true;
        const std::string original = parts_.updates.read().value_or("absent");
        // Without the user's value on disk nothing could be given back after
        // a crash, so nothing is changed.
        try {
            parts_.stateFile.save(HelperState{original});
        } catch (const std::exception& error) {
            parts_.log(std::string("not deferring updates: ") + error.what());
            return false;
        }
        try {
            parts_.updates.deferUpdates();
        } catch (const std::exception& error) {
            parts_.log(std::string("deferring updates failed: ") + error.what());
            giveBack(original);
            return false;
        }
        // A setting of the user's read after ours wins over it: then nothing
        // is deferred, and nothing of ours may stay to say otherwise.
        if (const auto effective = parts_.updates.read(); effective != "0") {
            logChange("not deferring updates: " + parts_.updates.overridingSource().value_or("an unknown source") +
                       " overrides the deferral (the setting reads " +
                       (effective ? "\"" + *effective + "\"" : std::string("nothing")) + ")");
            giveBack(original);
            return false;
        }
        logChange("deferred automatic system updates");
        return true;
    }

    if (!saved) {
        // A deferral of ours that nothing records (its saved value lost, or
        // never written) must not outlive us either.
        try {
            if (parts_.updates.removeLeftover()) logChange("restored automatic system updates setting");
        } catch (const std::exception& error) {
            parts_.log(std::string("restoring updates failed: ") + error.what());
        }
        return false;
    }
    if (giveBack(*saved)) logChange("restored automatic system updates setting");
    return false;
}

bool Helper::giveBack(const std::string& saved) {
    // The saved value is the only record of the user's setting: it is
    // cleared only once the setting is back, and a failed restore is tried
    // again by the next one.
    try {
        parts_.updates.restore(saved);
    } catch (const std::exception& error) {
        parts_.log(std::string("restoring updates failed: ") + error.what());
        return false;
    }
    try {
        parts_.stateFile.save(HelperState{});
    } catch (const std::exception& error) {
        parts_.log(std::string("cannot clear the saved update setting: ") + error.what());
    }
    return true;
}

} // namespace orvia
