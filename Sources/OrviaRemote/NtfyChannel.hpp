#pragma once

#include <atomic>
#include <mutex>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrviaCore/ISODate.hpp"
#include "OrviaRemote/Outbox.hpp"
#include "OrviaRemote/RemoteChannel.hpp"

namespace orvia {

/// The phone reached through an ntfy topic: notifications are published to
/// `topic` as JSON, and the control topic is polled for the commands its
/// action buttons publish, on the thread "orvia.ntfy". Made with `make`.
class NtfyChannel : public RemoteChannel, public std::enable_shared_from_this<NtfyChannel> {
public:
    using Clock = std::function<Date()>;

    struct Options {
        std::shared_ptr<Outbox> outbox = Outbox::shared();
        /// The pauses between polls and after a failed one.
        Outbox::Pause pause = Outbox::sleepFor;
        /// The clock that gives the first poll's "since" and the age of
        /// fetched commands.
        Clock now = [] { return std::chrono::system_clock::now(); };
    };

    static constexpr std::string_view publicServer = "https://ntfy.sh";
    static constexpr TimeInterval pollPause = 4;
    static constexpr TimeInterval failedPollPause = 10;

    /// The channel, or nothing (with one log line saying why) when the server
    /// text is not an http or https address: alerts then never go out in
    /// clear text, nor to a server other than the user's. An empty text
    /// means the public server.
    static std::shared_ptr<NtfyChannel> make(std::string server, std::string topic, std::string controlTopic,
                                             Options options);
    static std::shared_ptr<NtfyChannel> make(std::string server, std::string topic, std::string controlTopic);
    /// Use `make`; `server` must already be checked.
    NtfyChannel(std::string server, std::string topic, std::string controlTopic, Options options);

    std::string name() const override { return "ntfy"; }

    using RemoteChannel::send;
    void send(const std::string& title, const std::string& body, Alert::Level level,
              const std::vector<AlertAction>& buttons) override;

    /// Whether the alert's body fits the server's limits uncut.
    bool showsWhole(const Alert& alert) const override;
    /// Whether the reply's plain text, as it is published, fits uncut.
    bool showsWhole(const RemoteReply& reply) const override;
    /// Whether the reply's buttons, all rows in one, fit the actions a
    /// notification carries.
    bool offersEveryButton(const RemoteReply& reply) const override;

    /// A copy is a notification published with the request's key as its
    /// sequence id: a server that knows sequences shows each state in its
    /// place, another one as a new notification.
    void sendCopy(const std::string& key, const Alert& alert) override;
    void sendCopy(const std::string& key, const RemoteReply& reply) override;
    void placeOnCopy(const std::string& key, const RemoteReply& reply) override;
    /// Answers a command: as a notification, or as the copy's next state.
    void reply(const RemoteReply& reply);

    void start(CommandHandler onCommand) override;
    void stop() override;

    /// One poll of the control topic and the handling of its lines.
    void pollOnce(const CommandHandler& onCommand);

    /// The address the notifications are published to.
    const std::string& server() const { return server_; }
    /// The address a button publishes its command to.
    std::string controlURL() const;
    /// The address of the next poll.
    std::string pollURL() const;

    /// The address a phone subscribes to for `topic`, made by the rules the
    /// channel publishes by; nothing for a server text the channel refuses.
    static std::optional<std::string> subscriptionURL(std::string server, const std::string& topic);

    /// "orvia-" and 22 characters of "abcdefghijkmnopqrstuvwxyz23456789",
    /// each drawn uniformly from the kernel's random source.
    static std::string randomTopic();

private:
    /// What a copy shows, so a stamp can keep its text.
    struct Copy {
        std::string key;
        std::string title;
        std::string body;
        Alert::Level level = Alert::Level::info;
    };

    void publish(const std::string& title, const std::string& body, Alert::Level level,
                 const std::vector<AlertAction>& buttons, const std::string* sequence);
    /// Publishes the copy of `key` and keeps what it shows until `last`.
    void publishCopy(const std::string& key, Copy shown, const std::vector<AlertAction>& buttons, bool last);
    std::optional<Copy> copy(const std::string& key) const;

    static void pollLoop(std::weak_ptr<NtfyChannel> weak, CommandHandler onCommand);
    std::optional<std::string> address(const std::vector<std::string>& components,
                                       const std::optional<std::string>& query) const;

    std::string server_;
    std::string topic_;
    std::string controlTopic_;
    std::atomic<bool> running_{false};
    std::string since_;
    std::shared_ptr<Outbox> outbox_;
    Outbox::Pause pause_;
    Clock now_;
    mutable std::mutex copiesMutex_;
    /// Oldest first, at most `mostCopies`.
    std::vector<Copy> copies_;
};

} // namespace orvia
