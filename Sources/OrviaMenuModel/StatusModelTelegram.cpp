// Connecting a Telegram bot: check the token, wait for the user to press
// Start in the bot's chat through the one-time link, greet the chat and
// store the connection. A newer attempt or Cancel abandons the running one:
// whatever it finds later changes nothing and sends nothing.

#include "OrviaMenuModel/StatusModel.hpp"
#include "OrviaMenuModel/TelegramLink.hpp"

#include <QThreadPool>

namespace orvia {

namespace {

constexpr TimeInterval discoveryTimeout = 600;

std::string noTokenMessage() {
    return "That doesn't look like a bot token. It looks like 123456789:ABC-def\u2026";
}

std::string refusedMessage() {
    return "Telegram didn't accept that token. Copy it again from BotFather.";
}

std::string timedOutMessage(const std::string& bot) {
    return "Didn't get a message from you in @" + bot +
           ". Click Connect again, then open the new link shown here, on this computer or your phone, and press Start.";
}

} // namespace

std::optional<std::string> StatusModel::extractTelegramToken(const std::string& text) const {
    if (!deps_.telegram) return std::nullopt;
    return deps_.telegram->extractToken(text);
}

void StatusModel::connectTelegram(const std::string& text) {
    if (isPreview_) return;
    telegramAttempt_->cancel();
    auto token = extractTelegramToken(text);
    if (!token) {
        telegramSetup_ = TelegramSetup::Failed{noTokenMessage()};
        emit changed();
        return;
    }
    auto attempt = std::make_shared<CancelFlag>();
    telegramAttempt_ = attempt;
    telegramSetup_ = TelegramSetup::Checking{};
    emit changed();

    backgroundPool().start([self = this, telegram = deps_.telegram, inbox = inbox_, attempt, token = *token] {
        auto bot = telegram->botUsername(token);
        if (!bot) {
            inbox->post([self, attempt] {
                if (attempt->isCancelled()) return;
                self->telegramSetup_ = TelegramSetup::Failed{refusedMessage()};
                emit self->changed();
            });
            return;
        }
        const std::string code = telegram->newStartCode();
        inbox->post([self, attempt, bot = *bot, code] {
            if (attempt->isCancelled()) return;
            self->telegramSetup_ = TelegramSetup::Waiting{bot, TelegramLink::web(bot, code)};
            emit self->changed();
        });
        auto chatID = telegram->discoverChatID(token, code, discoveryTimeout, [attempt] { return attempt->isCancelled(); });
        inbox->post([self, attempt, token, bot = *bot, chatID] { self->finishTelegram(attempt, token, bot, chatID); });
    });
}

// On the main thread, where Cancel happens too, so nothing is sent or saved
// for an attempt that was abandoned before this point.
void StatusModel::finishTelegram(const std::shared_ptr<CancelFlag>& attempt, std::string token, std::string bot,
                                 std::optional<int64_t> chatID) {
    if (attempt->isCancelled()) return;
    if (!chatID) {
        telegramSetup_ = TelegramSetup::Failed{timedOutMessage(bot)};
        emit changed();
        return;
    }
    deps_.telegram->sendWelcome(token, *chatID, "Orvia is connected",
                                "You'll get alerts here while you're away. Send /help to see what you can do.");
    telegramSetup_ = TelegramSetup::Idle{};
    emit changed();
    update([token, bot, chat = *chatID](OrviaConfig& config) {
        config.remote.telegram.enabled = true;
        config.remote.telegram.botToken = token;
        config.remote.telegram.chatID = chat;
        config.remote.telegram.botUsername = bot;
    });
}

void StatusModel::cancelTelegram() {
    telegramAttempt_->cancel();
    telegramSetup_ = TelegramSetup::Idle{};
    emit changed();
}

} // namespace orvia
