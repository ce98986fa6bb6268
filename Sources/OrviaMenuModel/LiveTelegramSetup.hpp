#pragma once

#include "OrviaMenuModel/TelegramSetupService.hpp"

namespace orvia {

/// The real Telegram: the channel's own set-up operations, and the welcome
/// queued on the shared outbox like every other message.
class LiveTelegramSetup : public TelegramSetupService {
public:
    std::optional<std::string> extractToken(std::string_view text) const override;
    std::optional<std::string> botUsername(const std::string& token) override;
    std::string newStartCode() override;
    std::optional<int64_t> discoverChatID(const std::string& token, const std::string& startCode,
                                          TimeInterval timeout, const std::function<bool()>& isCancelled) override;
    void sendWelcome(const std::string& token, int64_t chatID, const std::string& title,
                     const std::string& body) override;
};

} // namespace orvia
