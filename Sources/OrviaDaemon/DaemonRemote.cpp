#include "OrviaDaemon/Daemon.hpp"
#include "OrviaDaemon/Log.hpp"

namespace orvia {

void Daemon::configureRemote() {
    for (const auto& channel : channels_) channel->stop();
    channels_.clear();

    const auto& remote = config_.remote;
    auto add = [&](std::shared_ptr<RemoteChannel> channel) {
        if (channel) channels_.push_back(std::move(channel));
    };
    if (remote.telegram.enabled && !remote.telegram.botToken.empty() && remote.telegram.chatID)
        add(services_.channels.telegram(remote.telegram.botToken, *remote.telegram.chatID));
    if (remote.ntfy.enabled && !remote.ntfy.topic.empty())
        add(services_.channels.ntfy(remote.ntfy.server, remote.ntfy.topic, remote.ntfy.controlTopic()));
    if (services_.testRemote) add(services_.channels.file(*services_.testRemote));

    std::string names;
    for (const auto& channel : channels_) {
        channel->start([weak = weak_from_this()](const std::string& text, RemoteChannel::Reply reply) {
            auto self = weak.lock();
            if (!self) return;
            self->enqueue([text, reply = std::move(reply)](Daemon& daemon) { daemon.handleRemote(text, reply); });
        });
        if (!names.empty()) names += ", ";
        names += channel->name();
    }
    Log::info("remote channels: " + (names.empty() ? std::string("none") : names));
}

} // namespace orvia
