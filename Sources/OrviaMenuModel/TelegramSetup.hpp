#pragma once

#include <optional>
#include <string>
#include <variant>

#include <QUrl>

namespace orvia {

/// The cases of `TelegramSetup`; name them as `TelegramSetup::Waiting` and so on.
namespace TelegramSetupCase {

/// The token is good; waiting for the user to press Start in the bot's chat.
struct Waiting {
    /// The bot's user name, without "@".
    std::string bot;
    /// The one-time set-up link to open; absent when the bot's name is not
    /// one a link can be made from.
    std::optional<QUrl> link{};
    bool operator==(const Waiting&) const = default;
};

/// The attempt ended with this message for the user.
struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
};

/// No attempt in progress: also after success and after Cancel.
struct Idle {
    bool operator==(const Idle&) const = default;
};

/// The token is being checked with Telegram.
struct Checking {
    bool operator==(const Checking&) const = default;
};

} // namespace TelegramSetupCase

/// How far connecting a Telegram bot has come. Not kept across starts.
struct TelegramSetup : std::variant<TelegramSetupCase::Waiting, TelegramSetupCase::Failed, TelegramSetupCase::Idle,
                                    TelegramSetupCase::Checking> {
    using Waiting = TelegramSetupCase::Waiting;
    using Failed = TelegramSetupCase::Failed;
    using Idle = TelegramSetupCase::Idle;
    using Checking = TelegramSetupCase::Checking;

    using variant::variant;

    bool operator==(const TelegramSetup&) const = default;
};

} // namespace orvia
