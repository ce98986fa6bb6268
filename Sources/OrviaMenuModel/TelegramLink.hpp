#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QUrl>

namespace orvia {

/// Links that open a chat with a bot in Telegram.
namespace TelegramLink {

/// Whether `username` is a bot name Telegram could have given: 5 to 32
/// letters, digits and underscores. Only such names go into a link.
bool isValidUsername(std::string_view username);

/// "https://t.me/<username>", with "?start=<start>" when a start parameter is
/// given; nothing for a name that fails `isValidUsername`.
std::optional<QUrl> web(const std::string& username, const std::optional<std::string>& start = std::nullopt);

} // namespace TelegramLink

} // namespace orvia
