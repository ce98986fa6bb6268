#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "OrviaCore/Alert.hpp"
#include "OrviaCore/RemoteReply.hpp"

namespace orvia {

/// One way of reaching the user's phone: sends alerts and replies, and
/// receives the user's commands. Held by `std::shared_ptr`; polling threads
/// hold it weakly.
class RemoteChannel {
public:
    /// Sends a reply back in the way that fits the channel; callable from any
    /// thread, at any later time.
    using Reply = std::function<void(const RemoteReply&)>;
    /// Receives a command text and its reply function, on the channel's
    /// receiving thread.
    using CommandHandler = std::function<void(const std::string& text, Reply reply)>;

    /// The most copies a channel keeps track of; the oldest gives way.
    static constexpr std::size_t mostCopies = 256;

    virtual ~RemoteChannel() = default;

    /// "telegram", "ntfy" or "file"; the label of the channel's log lines.
    virtual std::string name() const = 0;
    /// The channel's name as its user knows it.
    virtual std::string shownName() const { return name(); }

    /// Delivers one notification in the background; failures are only logged.
    virtual void send(const std::string& title, const std::string& body, Alert::Level level,
                      const std::vector<AlertAction>& buttons) = 0;

    /// Delivers a reply to a phone command. By default: an info notification
    /// with no title, the reply's plain text and all its button rows in one list.
    virtual void send(const RemoteReply& reply);

    /// Whether the channel shows the alert's texts whole, without cutting
    /// them to its limits.
    virtual bool showsWhole(const Alert&) const { return true; }
    /// Whether the channel shows the reply's text whole, as `send` sends it.
    virtual bool showsWhole(const RemoteReply&) const { return true; }
    /// Whether every button of the reply reaches the phone as `send` sends
    /// it, carrying its whole command, so any of them can be pressed.
    virtual bool offersEveryButton(const RemoteReply&) const { return true; }
    /// Whether the channel shows the reply whole with every button.
    bool carries(const RemoteReply& reply) const { return showsWhole(reply) && offersEveryButton(reply); }

    // A request's copy: the message that shows it on this channel, kept in
    // step with it. The service sends it under the request's key and places
    // each later state on it, and a reply whose `copyOf` names the key is
    // placed on it too. By default a state goes out as a new message.

    /// Sends the request's message as its copy, known by `key`.
    virtual void sendCopy(const std::string& key, const Alert& alert);
    virtual void sendCopy(const std::string& key, const RemoteReply& reply);
    /// Places `reply` on the copy of `key` as on a pressed message: `replace`
    /// redraws it, `stamp` keeps its text and puts the stamp in its buttons'
    /// place, `new` sends a message that is the copy from then on. A reply
    /// without buttons ends the copy. Nothing happens without a copy of `key`.
    virtual void placeOnCopy(const std::string& key, const RemoteReply& reply);

    /// Begins receiving; the handler is called on the channel's own thread.
    virtual void start(CommandHandler onCommand) = 0;

    /// Stops receiving; sending keeps working.
    virtual void stop() = 0;

    /// The alert's title, body, level and actions as one notification.
    void send(const Alert& alert);

    /// An info notification with no title and no buttons.
    void sendText(const std::string& text);

protected:
    /// The reply's button rows as one list, in row order.
    static std::vector<AlertAction> allButtons(const RemoteReply& reply);

private:
    void remember(const std::string& key);

    std::mutex copiesMutex_;
    /// The keys of the copies sent by the default `sendCopy`, oldest first.
    std::vector<std::string> copies_;
};

} // namespace orvia
