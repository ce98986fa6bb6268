#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrviaCore/ISODate.hpp"
#include "OrviaRemote/BootClock.hpp"
#include "OrviaRemote/Outbox.hpp"
#include "OrviaRemote/RemoteChannel.hpp"
#include "OrviaRemote/StaleCommand.hpp"
#include "OrviaRemote/TelegramBotAPI.hpp"
#include "OrviaRemote/TelegramCopies.hpp"

namespace orvia {

/// The phone reached through a Telegram bot, bound to one chat: sends HTML
/// messages with inline buttons and long-polls for the chat's commands on
/// its own thread "orvia.telegram". Made with `make`.
class TelegramChannel : public RemoteChannel, public std::enable_shared_from_this<TelegramChannel> {
public:
    using Clock = std::function<Date()>;
    using Uptime = std::function<BootClock::time_point()>;
    using Monotonic = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        std::string apiBase = std::string(TelegramBotAPI::defaultBase);
        std::shared_ptr<Outbox> outbox = Outbox::shared();
        /// The pause after a failed poll.
        Outbox::Pause pause = Outbox::sleepFor;
        /// The local clock, for the age of fetched messages.
        Clock now = [] { return std::chrono::system_clock::now(); };
        /// The clock that finds gaps in polling, a sleep of the computer included.
        Uptime uptime = BootClock::now;
        /// A clock that stands still while the computer sleeps: where it
        /// parts from `uptime` while polling, the computer slept meanwhile.
        Monotonic monotonic = std::chrono::steady_clock::now;
    };

    /// Options of the set-up operations.
    struct SetupOptions {
        std::string apiBase = std::string(TelegramBotAPI::defaultBase);
        /// The pause after a failed discovery request.
        Outbox::Pause pause = Outbox::sleepFor;
    };

    static constexpr TimeInterval failedPollPause = 10;
    /// A poll is held at most 50 s, and one that takes 70 s fails. A long
    /// poll answered longer than this after the answer before it means
    /// nothing polled for a while.
    static constexpr TimeInterval pollingGap = 70;
    /// The most updates a poll asks for, Telegram's largest batch. An answer
    /// this full leaves more waiting for the next poll.
    static constexpr int updateLimit = 100;
    /// How far `uptime` may run ahead of `monotonic` while polling without
    /// counting as a sleep.
    static constexpr TimeInterval sleepTolerance = 0.5;
    static constexpr TimeInterval staleAfter = StaleCommand::limit;
    /// Telegram refuses longer texts, counted after its entity parsing.
    static constexpr std::size_t maximumTextUnits = 4096;

    /// Sends nothing and starts nothing.
    static std::shared_ptr<TelegramChannel> make(std::string token, int64_t chatID);
    static std::shared_ptr<TelegramChannel> make(std::string token, int64_t chatID, Options options);
    TelegramChannel(std::string token, int64_t chatID, Options options);

    std::string name() const override { return "telegram"; }
    std::string shownName() const override { return "Telegram"; }
    int64_t chatID() const { return chatID_; }

    using RemoteChannel::send;
    void send(const std::string& title, const std::string& body, Alert::Level level,
              const std::vector<AlertAction>& buttons) override;
    /// The reply's HTML, buttons and force-reply flag as a new message.
    void send(const RemoteReply& reply) override;

    /// Whether the alert's message fits Telegram's limit uncut.
    bool showsWhole(const Alert& alert) const override;
    /// Whether the reply's message fits Telegram's limit uncut.
    bool showsWhole(const RemoteReply& reply) const override;
    /// Whether the keyboard keeps every button of the reply with its whole
    /// command; a reply that asks for a typed answer shows no buttons.
    bool offersEveryButton(const RemoteReply& reply) const override;

    /// A copy is a message of the chat: each state is edited into it, and
    /// its buttons go when a new message takes its place.
    void sendCopy(const std::string& key, const Alert& alert) override;
    void sendCopy(const std::string& key, const RemoteReply& reply) override;
    void placeOnCopy(const std::string& key, const RemoteReply& reply) override;

    /// Starts the polling thread and registers the command menu; a second
    /// call while running does nothing.
    void start(CommandHandler onCommand) override;
    /// The outstanding poll still completes and its updates are handled.
    void stop() override;

    /// Posts one "sendMessage" of the HTML text with the rows of buttons, or
    /// the force-reply prompt when `forceReply` is set.
    void sendHTML(const std::string& html, const std::vector<std::vector<AlertAction>>& buttons, bool forceReply);
    /// Acknowledges a button press and places the reply by its placement;
    /// a reply that is a copy's makes the pressed message that copy.
    void answer(const std::string& callbackID, int64_t messageID, const RemoteReply& reply);
    /// Answers a text: a new message, or the copy's next state.
    void reply(const RemoteReply& reply);
    /// One long poll and the handling of its updates.
    void pollOnce(const CommandHandler& onCommand);
    /// Sends the command menu once; the outcome is ignored.
    void registerCommands();

    /// The inline keyboard: empty rows left out, 5 buttons a row, commands
    /// cut to 64 bytes of UTF-8.
    static Json keyboard(const std::vector<std::vector<AlertAction>>& rows);
    /// A message text as Telegram takes it: the first 4000 characters, then
    /// at most 4096 UTF-16 units, and never empty.
    static std::string messageText(const std::string& html, bool isHTML = true);
    /// Resends as plain text when Telegram cannot parse the markup.
    static HTTP::Result withPlainFallback(HTTP::Result outcome, const Json& body, std::string_view method,
                                          const TelegramBotAPI& api, const Outbox& outbox);
    /// An edit that changes nothing counts as sent.
    static HTTP::Result ignoringUnchanged(HTTP::Result outcome);

    // Set-up: finding the token, checking it, and learning the chat.

    /// The first run of text shaped like a bot token, or nothing.
    static std::optional<std::string> extractToken(std::string_view text);
    /// The bot's user name, or nothing on any failure.
    static std::optional<std::string> botUsername(const std::string& token);
    static std::optional<std::string> botUsername(const std::string& token, const SetupOptions& options);
    /// A fresh one-time code for the set-up link "https://t.me/<bot>?start=<code>":
    /// 32 characters of letters, digits, "_" and "-" from the kernel's random source.
    static std::string newStartCode();
    /// The chat that sends the bot exactly "/start <code>", or nothing when
    /// the time runs out, the caller cancels or the code is not a valid one.
    static std::optional<int64_t> discoverChatID(const std::string& token, const std::string& startCode,
                                                 TimeInterval timeout, const std::function<bool()>& isCancelled);
    static std::optional<int64_t> discoverChatID(const std::string& token, const std::string& startCode,
                                                 TimeInterval timeout, const std::function<bool()>& isCancelled,
                                                 const SetupOptions& options);

private:
    static void pollLoop(std::weak_ptr<TelegramChannel> weak, CommandHandler onCommand);
    /// Learns which message a send made.
    using OnSent = std::function<void(int64_t message)>;
    void post(std::string_view method, Json body, int attempts, bool plainFallback, bool unchangedIsSent,
              OnSent onSent = nullptr);
    /// Sends a new message as the copy of `key`; the one before loses its buttons.
    void sendAsCopy(const std::string& key, const std::string& html,
                    const std::vector<std::vector<AlertAction>>& buttons, bool forceReply, bool last);
    /// Posts an edit of the copy of `key`, now or once its message is known.
    void editCopy(const std::string& key, TelegramCopies::Edit edit, bool last);
    /// A moment on both of the clocks that find gaps.
    struct Moment {
        BootClock::time_point uptime;
        std::chrono::steady_clock::time_point monotonic;
    };

    /// `waited`: the update may have waited in Telegram while nothing polled.
    void handleUpdate(const Json& update, const CommandHandler& onCommand, bool waited);
    Json messageBody(const std::string& html, const std::vector<std::vector<AlertAction>>& buttons,
                     bool forceReply) const;

    std::shared_ptr<const TelegramBotAPI> api_;
    std::shared_ptr<TelegramCopies> copies_ = std::make_shared<TelegramCopies>();
    int64_t chatID_;
    std::atomic<bool> running_{false};
    int64_t offset_ = 0;
    std::shared_ptr<Outbox> outbox_;
    Outbox::Pause pause_;
    Clock now_;
    Uptime uptime_;
    Monotonic monotonic_;
    /// When the last poll was answered; only the polling thread uses it.
    Moment lastAnswer_{};
    /// The next poll collects what waited while nothing polled: it does not
    /// wait, and what it brings is judged by its age. Set at the start and
    /// after every gap; only the polling thread uses it.
    bool collecting_ = true;
};

} // namespace orvia
