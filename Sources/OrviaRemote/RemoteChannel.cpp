#include "OrviaRemote/RemoteChannel.hpp"

namespace orvia {

std::vector<AlertAction> RemoteChannel::allButtons(const RemoteReply& reply) {
    std::vector<AlertAction> buttons;
    for (const auto& row : reply.buttons) buttons.insert(buttons.end(), row.begin(), row.end());
    return buttons;
}

void RemoteChannel::send(const RemoteReply& reply) {
    send("", reply.plain(), Alert::Level::info, allButtons(reply));
}

void RemoteChannel::send(const Alert& alert) {
    send(alert.title, alert.body, alert.level, alert.actions);
}

void RemoteChannel::sendText(const std::string& text) {
    send("", text, Alert::Level::info, {});
}

} // namespace orvia
