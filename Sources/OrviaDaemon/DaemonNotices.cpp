#include <algorithm>

#include "OrviaCore/RemoteCommand.hpp"
#include "OrviaDaemon/Daemon.hpp"
#include "OrviaKit/RemoteReplies.hpp"

namespace orvia {

// What a channel that carries notices only is sent: an ntfy topic others may
// have read lets them publish any command, so none that changes what runs is
// offered there, and a request says where it can be answered.

namespace {

/// Whether a button's command may be offered where anyone could send it.
bool harmless(const AlertAction& button) {
    const auto command = RemoteCommand::parse(button.command);
    return command && !command->changesWhatRuns();
}

void keepHarmless(std::vector<AlertAction>& buttons) { std::erase_if(buttons, [](const auto& b) { return !harmless(b); }); }

} // namespace

bool Daemon::takesAnswers(const RemoteChannel& channel) const {
    // A bot answers the user's own chat alone, whoever knows its token.
    return channel.name() != "ntfy" || !exposure_.exposed(config_.remote).topic;
}

Alert Daemon::shownOn(const RemoteChannel& channel, Alert alert) const {
    if (takesAnswers(channel)) return alert;
    keepHarmless(alert.actions);
    // A request kept at the computer; one that went elsewhere has its own notice.
    if (alert.category == Alert::Category::permission) alert.body += "\n\n" + RemoteReplies::noticesOnly({});
    return alert;
}

RemoteReply Daemon::shownOn(const RemoteChannel& channel, RemoteReply reply) const {
    if (takesAnswers(channel)) return reply;
    for (auto& row : reply.buttons) keepHarmless(row);
    std::erase_if(reply.buttons, [](const auto& row) { return row.empty(); });
    return reply;
}

} // namespace orvia
