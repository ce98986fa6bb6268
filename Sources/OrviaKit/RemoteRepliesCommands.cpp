#include "OrviaCore/LocalTimeFormat.hpp"
#include "OrviaKit/RemoteReplies.hpp"
#include "OrviaKit/RemoteRepliesText.hpp"

namespace orvia::RemoteReplies {

using Text::button;

RemoteReply stayAwake(int64_t minutes, Date until) {
    const std::string length = minutes >= 60 && minutes % 60 == 0
                                   ? std::to_string(minutes / 60) + "h"
                                   : Text::duration(static_cast<TimeInterval>(minutes) * 60);
    const std::string time = LocalTimeFormat::shortTime(until);
    std::string html = std::string(Sign::sun) + " <b>Keeping the computer awake until " + RemoteReply::escape(time) +
                       "</b>\nThat's " + length + ", even if no agent is working.";
    // "+1h" extends the requested length, not the time that is left.
    return RemoteReply{std::move(html),
                       {{button("+1h", "stayawake " + std::to_string(minutes + 60)), Text::releaseButton()}},
                       RemoteReply::Placement::replace(),
                       "Awake until " + time};
}

RemoteReply released(int64_t agentsWorking) {
    std::string html = std::string(Sign::moon) + " <b>Stay-awake hold released</b>\n";
    if (agentsWorking >= 1)
        html += "Orvia still keeps the computer awake while " +
                (agentsWorking == 1 ? std::string("an agent works") : std::to_string(agentsWorking) + " agents work") +
                ".";
    else
        html += "The computer can sleep normally now.";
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

RemoteReply enabled(bool on) {
    if (on)
        return RemoteReply{std::string(Sign::play) + " <b>Orvia is on</b>\nThe computer stays awake while agents work.",
                           {{Text::statusButton()}},
                           RemoteReply::Placement::replace(),
                           "Orvia on"};
    return RemoteReply{std::string(Sign::stop) + " <b>Orvia is off</b>\n" + Text::offExplanation,
                       {{Text::turnOnButton()}},
                       RemoteReply::Placement::replace(),
                       "Orvia off"};
}

} // namespace orvia::RemoteReplies
