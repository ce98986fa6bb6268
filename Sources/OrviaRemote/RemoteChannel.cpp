#include "OrviaRemote/RemoteChannel.hpp"

namespace orvia {

void RemoteChannel::send(const RemoteReply& reply) {
    std::vector<AlertAction> buttons;
    for (const auto& row : reply.buttons) buttons.insert(buttons.end(), row.begin(), row.end());
    send("", reply.plain(), Alert::Level::info, buttons);
}

void RemoteChannel::send(const Alert& alert) {
    send(alert.title, alert.body, alert.level, alert.actions);
}

void RemoteChannel::sendText(const std::string& text) {
    send("", text, Alert::Level::info, {});
}

} // namespace orvia
