#include "OrviaCore/LocalTimeFormat.hpp"
#include "OrviaKit/RemoteReplies.hpp"
#include "OrviaKit/RemoteRepliesText.hpp"

namespace orvia::RemoteReplies {

namespace {

using Text::button;

// Run keys longer than this would make the button's command too long for a
// chat button, so such runs are named by their number instead.
constexpr std::size_t kMaxTargetCharacters = 56;

RunStatusCounts countRuns(const std::vector<DaemonStatus::RunView>& runs) {
    RunStatusCounts counts;
    for (const auto& view : runs) counts.add(view.run.status);
    return counts;
}

std::string headline(const RunStatusCounts& counts) {
    std::vector<std::string> parts;
    if (counts.working != 0) parts.push_back(std::to_string(counts.working) + " working");
    if (counts.waiting != 0) parts.push_back(std::to_string(counts.waiting) + " waiting");
    if (counts.paused != 0) parts.push_back(std::to_string(counts.paused) + " paused");
    return parts.empty() ? "All quiet" : joined(parts, Text::separator);
}

std::string ticketLine(const ApprovalTicket& ticket) {
    const std::string agent = RemoteReply::escape(Text::displayName(ticket.run.agent));
    if (ticket.isQuestion()) return std::string(Sign::questionMark) + " <b>" + agent + " is asking you something</b>";
    return std::string(Sign::raisedHand) + " <b>Needs your OK:</b> " + RemoteReply::escape(ticket.toolName) + " for " +
           agent;
}

// Only a handful of runs get a button each; with more the row would not fit.
std::vector<AlertAction> perRunButtons(const std::vector<DaemonStatus::RunView>& runs) {
    std::vector<AlertAction> row;
    if (runs.size() < 2 || runs.size() > 4) return row;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i].run;
        const std::string number = std::to_string(i + 1);
        const std::string key = run.key.description();
        const std::string target = UnicodeText::characterCount(key) <= kMaxTargetCharacters ? key : number;
        switch (run.status) {
        case RunStatus::working:
        case RunStatus::waiting:
            row.push_back(button(std::string(Sign::pause) + " " + number, "pause " + target));
            break;
        case RunStatus::paused:
            row.push_back(button(std::string(Sign::play) + " " + number, "resume " + target));
            break;
        case RunStatus::idle: break;
        }
    }
    return row;
}

RemoteReply statusOff(std::vector<std::string> lines) {
    lines.push_back(std::string(Sign::coffee) + " <b>Orvia is off</b>");
    lines.push_back(Text::offExplanation);
    return RemoteReply{Text::lines(lines), {{Text::turnOnButton()}}, RemoteReply::Placement::replace()};
}

} // namespace

RemoteReply status(const DaemonStatus& status, const std::optional<std::string>& note, Date now) {
    std::vector<std::string> lines;
    if (note) {
        lines.push_back(*note);
        lines.push_back("");
    }
    if (!status.enabled) return statusOff(std::move(lines));

    const RunStatusCounts counts = countRuns(status.runs);
    lines.push_back(std::string(Sign::coffee) + " <b>" + headline(counts) + "</b>");
    if (status.runs.empty()) lines.push_back("No agents running.");
    for (std::size_t i = 0; i < status.runs.size(); ++i) {
        const Run& run = status.runs[i].run;
        lines.push_back("");
        lines.push_back(std::to_string(i + 1) + ". " + name(run.key.agent, run.cwd));
        lines.push_back("     " + runLine(run, now));
    }
    if (status.runsLeftOut > 0) {
        lines.push_back("");
        lines.push_back(DaemonStatus::leftOutText(status.runsLeftOut));
    }
    for (const auto& ticket : status.pendingApprovals) {
        lines.push_back("");
        lines.push_back(ticketLine(ticket));
    }
    if (status.pendingApprovalsLeftOut > 0) {
        lines.push_back("");
        lines.push_back(DaemonStatus::requestsLeftOutText(status.pendingApprovalsLeftOut));
    }
    lines.push_back("");
    lines.push_back(machineLine(status.system, status.plan));

    const bool stayingAwake = status.stayAwakeUntil && *status.stayAwakeUntil > now;
    if (const auto missing = notHeld(status)) {
        lines.push_back(std::string(Sign::moon) + " " + Text::notHeldAwake(missing->problem));
    } else if (stayingAwake) {
        lines.push_back(std::string(Sign::sun) + " Staying awake until " +
                        RemoteReply::escape(LocalTimeFormat::shortTime(*status.stayAwakeUntil)));
    } else if (status.plan.preventIdleSleep || status.plan.disableLidSleep) {
        lines.push_back(std::string(Sign::sun) + " Keeping the computer awake while agents work");
    } else {
        lines.push_back(std::string(Sign::moon) + " The computer can sleep");
    }
    lines.push_back("<i>Updated " + RemoteReply::escape(LocalTimeFormat::mediumTime(now)) + "</i>");

    std::vector<std::vector<AlertAction>> buttons;
    if (auto row = perRunButtons(status.runs); !row.empty()) buttons.push_back(std::move(row));
    const bool single = status.runs.size() == 1;
    std::vector<AlertAction> controls;
    if (counts.working + counts.waiting > 0)
        controls.push_back(button(std::string(Sign::pause) + (single ? " Pause" : " Pause all"), "pause"));
    if (counts.paused > 0)
        controls.push_back(button(std::string(Sign::play) + (single ? " Resume" : " Resume all"), "resume"));
    if (stayingAwake)
        controls.push_back(Text::releaseButton());
    else
        controls.push_back(Text::awakeHourButton());
    buttons.push_back(std::move(controls));
    buttons.push_back({button(std::string(Sign::refresh) + " Refresh", "status"), Text::reportButton()});

    return RemoteReply{Text::lines(lines), std::move(buttons), RemoteReply::Placement::replace()};
}

RemoteReply help() {
    const std::string sep = Text::separator;
    const std::vector<std::string> lines{
        std::string(Sign::coffee) + " <b>Orvia</b>, from your phone",
        "",
        "<b>See</b>",
        "/status" + sep + "what's running",
        "/report" + sep + "what happened (/report 24 for a day)",
        "",
        "<b>Control</b>",
        "/pause" + sep + "/resume" + sep + "all agents, or one: /pause 2",
        "/stayawake 90" + sep + "keep the computer awake for 90 min",
        "/release" + sep + "end the stay-awake hold",
        "/sleep" + sep + "put the computer to sleep",
        "/off" + sep + "/on" + sep + "turn Orvia off or on",
        "",
        "Approvals arrive with " + std::string(Sign::check) + " Approve and " + Sign::noEntry + " Deny buttons.",
    };
    return RemoteReply{
        Text::lines(lines), {{Text::statusButton(), Text::reportButton()}}, RemoteReply::Placement::replace()};
}

RemoteReply unknown(std::string_view text) {
    constexpr std::size_t kMaxCharacters = 40;
    std::string shown = UnicodeText::characterCount(text) > kMaxCharacters
                            ? UnicodeText::prefix(text, kMaxCharacters) + Sign::ellipsis
                            : std::string(text);
    std::string html = std::string(Sign::thinking) + " I don't know " + Sign::openQuote + RemoteReply::escape(shown) +
                       Sign::closeQuote + ".\nTap a button or send /help.";
    return RemoteReply{std::move(html),
                       {{Text::statusButton(), button(std::string(Sign::questionMark) + " Help", "help")}},
                       RemoteReply::Placement::newMessage()};
}

RemoteReply noMatch(std::string_view target) {
    std::string html = std::string(Sign::shrug) + " No agent matches " + Sign::openQuote + RemoteReply::escape(target) +
                       Sign::closeQuote + ".\nUse the number from /status.";
    return RemoteReply{std::move(html), {{Text::statusButton()}}, RemoteReply::Placement::newMessage()};
}

} // namespace orvia::RemoteReplies
