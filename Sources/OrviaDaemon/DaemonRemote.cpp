#include <algorithm>

#include "OrviaDaemon/Daemon.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaKit/ConfigStore.hpp"

namespace orvia {

void Daemon::configureRemote() {
    for (const auto& channel : channels_) channel->stop();
    channels_.clear();

    const auto& remote = config_.remote;
    auto add = [&](std::shared_ptr<RemoteChannel> channel) {
        if (channel) channels_.push_back(std::move(channel));
    };
    // Others can read or change what a refused file holds: its token and
    // topic are no longer the user's alone.
    if (!configRefusal_) {
        if (remote.telegram.enabled && !remote.telegram.botToken.empty() && remote.telegram.chatID)
            add(services_.channels.telegram(remote.telegram.botToken, *remote.telegram.chatID));
        if (remote.ntfy.enabled && !remote.ntfy.topic.empty())
            add(services_.channels.ntfy(remote.ntfy.server, remote.ntfy.topic, remote.ntfy.controlTopic()));
    }
    if (services_.testRemote) add(services_.channels.file(*services_.testRemote));

    std::string names;
    for (const auto& channel : channels_) {
        channel->start([weak = weak_from_this(), from = std::weak_ptr<RemoteChannel>(channel)](
                           const std::string& text, RemoteChannel::Reply reply) {
            auto self = weak.lock();
            if (!self) return;
            self->enqueue([text, from, reply = std::move(reply)](Daemon& daemon) {
                if (!daemon.channelInUse(from)) {
                    Log::info("a phone command from a channel no longer in use was not carried out");
                    return;
                }
                const auto channel = from.lock();
                daemon.handleRemote(
                    text,
                    [weak = daemon.weak_from_this(), from, reply](const RemoteReply& answer) {
                        // A report is answered later: the channel may be gone by then.
                        auto self = weak.lock();
                        if (!self || !self->channelInUse(from)) return;
                        if (auto channel = from.lock()) reply(self->shownOn(*channel, answer));
                    },
                    CommandOrigin::phone, channel.get());
            });
        });
        if (!names.empty()) names += ", ";
        names += channel->name();
    }
    Log::info("remote channels: " + (names.empty() ? std::string("none") : names));
    // Nothing that was sent through the phone can be answered there now.
    if (configRefusal_ || channels_.empty()) bringBackFromPhone("the phone channels are off");
}

void Daemon::judgeConfigFile(bool mayRestore) {
    auto loaded = ConfigStore::loadExplained(services_.locations.config, services_.locations.configHome);
    // A read that failed for a cause that may pass judges nothing: the last
    // judgement stands until the next tick reads the file again.
    if (loaded.unread) {
        if (!saidConfigUnread_) Log::info(*loaded.unread + "; the settings in force stay until it can be read");
        saidConfigUnread_ = true;
        return;
    }
    saidConfigUnread_ = false;
    // Which secrets are in use is unknown while the defaults stand in.
    if (!defaultsStandIn_) exposure_.update(config_.remote);
    if (loaded.refusal == configRefusal_ || (!loaded.refusal && !mayRestore)) return;
    const bool wasRefused = configRefusal_.has_value();
    configRefusal_ = std::move(loaded.refusal);
    configExposed_ = loaded.exposed;
    if (configExposed_)
        exposure_.expose(defaultsStandIn_ ? std::nullopt : std::optional(config_.remote));
    if (configRefusal_) {
        configProblem_ = defaultsStandIn_ ? std::move(loaded.problem)
                                          : *configRefusal_ + "; the phone channels are off, the other settings hold";
        Log::info(*configProblem_);
        if (!wasRefused) configureRemote();
        return;
    }
    Log::info("using " + services_.locations.config.string() + " again");
    // What the user put in the file while the defaults stood in for it.
    if (defaultsStandIn_ && !loaded.problem) {
        defaultsStandIn_ = false;
        config_ = std::move(loaded.config);
        feed(PolicyInput::Settings{config_.policy});
        exposure_.update(config_.remote);
    }
    configProblem_ = defaultsStandIn_ ? std::move(loaded.problem) : std::nullopt;
    configureRemote();
}

bool Daemon::channelInUse(const std::weak_ptr<RemoteChannel>& channel) {
    judgeConfigFile(false);
    const auto held = channel.lock();
    return held && std::ranges::find(channels_, held) != channels_.end();
}

} // namespace orvia
