#include "OrviaMenuModel/LiveTelegramSetup.hpp"

#include "OrviaRemote/TelegramChannel.hpp"

namespace orvia {

std::optional<std::string> LiveTelegramSetup::extractToken(std::string_view text) const {
    return TelegramChannel::extractToken(text);
}

std::optional<std::string> LiveTelegramSetup::botUsername(const std::string& token) {
    return TelegramChannel::botUsername(token);
}

std::string LiveTelegramSetup::newStartCode() {
    return TelegramChannel::newStartCode();
}

std::optional<int64_t> LiveTelegramSetup::discoverChatID(const std::string& token, const std::string& startCode,
                                                         TimeInterval timeout,
                                                         const std::function<bool()>& isCancelled) {
    return TelegramChannel::discoverChatID(token, startCode, timeout, isCancelled);
}

void LiveTelegramSetup::sendWelcome(const std::string& token, int64_t chatID, const std::string& title,
                                    const std::string& body) {
    TelegramChannel::make(token, chatID)->send(title, body, Alert::Level::info, {});
}

} // namespace orvia
