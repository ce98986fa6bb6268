#include "OrviaRemote/RemoteChannel.hpp"

#include <algorithm>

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

void RemoteChannel::remember(const std::string& key) {
    std::lock_guard lock(copiesMutex_);
    std::erase(copies_, key);
    if (copies_.size() >= mostCopies) copies_.erase(copies_.begin());
    copies_.push_back(key);
}

void RemoteChannel::sendCopy(const std::string& key, const Alert& alert) {
    remember(key);
    send(alert);
}

void RemoteChannel::sendCopy(const std::string& key, const RemoteReply& reply) {
    remember(key);
    send(reply);
}

void RemoteChannel::placeOnCopy(const std::string& key, const RemoteReply& reply) {
    {
        std::lock_guard lock(copiesMutex_);
        auto found = std::ranges::find(copies_, key);
        if (found == copies_.end()) return;
        if (allButtons(reply).empty()) copies_.erase(found);
    }
    send(reply);
}

} // namespace orvia
