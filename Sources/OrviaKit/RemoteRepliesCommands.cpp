#include "OrviaCore/LocalTimeFormat.hpp"
#include "OrviaKit/RemoteReplies.hpp"
#include "OrviaKit/RemoteRepliesText.hpp"

namespace orvia::RemoteReplies {

using Text::button;

std::optional<NotHeld> notHeld(const DaemonStatus& status) {
    if (!status.nothingHolds()) return std::nullopt;
    return NotHeld{status.awakeHold->problem};
}

RemoteReply stayAwake(int64_t minutes, Date until, const std::optional<NotHeld>& notHeld) {
    const std::string length = minutes >= 60 && minutes % 60 == 0
                                   ? std::to_string(minutes / 60) + "h"
                                   : Text::duration(static_cast<TimeInterval>(minutes) * 60);
    const std::string time = LocalTimeFormat::shortTime(until);
    std::string html = notHeld ? std::string(Sign::moon) + " <b>" + Text::notHeldAwake(notHeld->problem) +
                                     "</b>\nWants the computer awake until " + RemoteReply::escape(time) + ". "
                               : std::string(Sign::sun) + " <b>Keeping the computer awake until " +
                                     RemoteReply::escape(time) + "</b>\n";
    html += "That's " + length + ", even if no agent is working.";
    // "+1h" extends the requested length, not the time that is left.
    return RemoteReply{std::move(html),
                       {{button("+1h", "stayawake " + std::to_string(minutes + 60)), Text::releaseButton()}},
                       RemoteReply::Placement::replace(),
                       notHeld ? "Not held awake" : "Awake until " + time};
}

RemoteReply released(const DaemonStatus& status) {
    std::string html = std::string(Sign::moon) + " <b>Stay-awake hold released</b>\n";
    if (!status.plan.holdsAnything()) {
        html += "The computer can sleep normally now.";
    } else {
        const std::string reasons = RemoteReply::escape(joined(status.holdingReasons(), "; "));
        if (const auto missing = notHeld(status))
            html += "Orvia wants the computer awake for: " + reasons + ". " + Text::notHeldAwake(missing->problem) + ".";
        else
            html += "Orvia still keeps the computer awake for: " + reasons + ".";
    }
    return RemoteReply{std::move(html),
                       {{Text::awakeHourButton(), Text::statusButton()}},
                       RemoteReply::Placement::replace(),
                       "Released"};
}

RemoteReply confirmSleep(int64_t working) {
    std::string html = std::string(Sign::sleeping) + " <b>Sleep the computer now?</b>\n" +
                       (working == 1 ? std::string("An agent is") : std::to_string(working) + " agents are") +
                       " still working and will stop until the computer wakes. You can't reach it from here while it "
                       "sleeps.";
    return RemoteReply{std::move(html),
                       {{button(std::string(Sign::sleeping) + " Sleep now", "sleep now"), button("Cancel", "cancel")}},
                       RemoteReply::Placement::newMessage()};
}

RemoteReply sleeping() {
    return RemoteReply{std::string(Sign::sleeping) +
                           " <b>Putting the computer to sleep.</b>\nOpen the lid or press a key to wake it.",
                       {},
                       RemoteReply::Placement::replace(),
                       "Going to sleep"};
}

RemoteReply cancelled() {
    return RemoteReply{std::string(Sign::thumbsUp) + " Okay, left it as it was.",
                       {{Text::statusButton()}},
                       RemoteReply::Placement::replace()};
}

RemoteReply enabled(bool on, const std::optional<NotHeld>& notHeld) {
    if (on)
        return RemoteReply{std::string(Sign::play) + " <b>Orvia is on</b>\n" +
                               (notHeld ? "It wants the computer awake while agents work. " +
                                              Text::notHeldAwake(notHeld->problem) + "."
                                        : std::string("The computer stays awake while agents work.")),
                           {{Text::statusButton()}},
                           RemoteReply::Placement::replace(),
                           "Orvia on"};
    return RemoteReply{std::string(Sign::stop) + " <b>Orvia is off</b>\n" + Text::offExplanation,
                       {{Text::turnOnButton()}},
                       RemoteReply::Placement::replace(),
                       "Orvia off"};
}

} // namespace orvia::RemoteReplies
