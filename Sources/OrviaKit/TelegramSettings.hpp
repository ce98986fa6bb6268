#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "OrviaCore/OrviaJSON.hpp"

namespace orvia {

/// The Telegram bot channel. `botToken` is a secret: it never goes into a
/// log line, an error text or a status.
struct TelegramSettings {
    bool enabled = false;
    std::string botToken;
    /// The one chat the bot serves.
    std::optional<int64_t> chatID{};
    /// For display only.
    std::optional<std::string> botUsername{};

    /// Turned on, with a token and a chat to serve.
    bool isConfigured() const { return enabled && !botToken.empty() && chatID.has_value(); }

    bool operator==(const TelegramSettings&) const = default;
};

template <>
struct JSONCoder<TelegramSettings> {
    static Json encode(const TelegramSettings& settings);
    static TelegramSettings decode(const Json& value);
};

} // namespace orvia
