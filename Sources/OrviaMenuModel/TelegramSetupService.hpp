#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "OrviaCore/ISODate.hpp"

namespace orvia {

/// What connecting a Telegram bot needs from Telegram. The network calls
/// block and are made on a background thread; `extractToken` is pure and is
/// called on the main thread. Implementations never log the token or put it
/// into an error text.
class TelegramSetupService {
public:
    virtual ~TelegramSetupService() = default;

    /// The first run of text shaped like a bot token, or nothing.
    virtual std::optional<std::string> extractToken(std::string_view text) const = 0;
    /// The bot's user name, or nothing when Telegram refuses the token or
    /// cannot be reached.
    virtual std::optional<std::string> botUsername(const std::string& token) = 0;
    /// A fresh one-time code for the link "https://t.me/<bot>?start=<code>".
    virtual std::string newStartCode() = 0;
    /// The chat that pressed Start with that code, or nothing when the time
    /// runs out or `isCancelled` says so.
    virtual std::optional<int64_t> discoverChatID(const std::string& token, const std::string& startCode,
                                                  TimeInterval timeout, const std::function<bool()>& isCancelled) = 0;
    /// Queues a message to the chat for background delivery; does not wait.
    virtual void sendWelcome(const std::string& token, int64_t chatID, const std::string& title,
                             const std::string& body) = 0;
};

} // namespace orvia
