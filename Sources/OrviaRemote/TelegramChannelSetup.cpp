#include <chrono>

#include "OrviaFiles/RandomBytes.hpp"
#include "OrviaRemote/TelegramChannel.hpp"

namespace orvia {

namespace {

constexpr std::string_view startCodeAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
constexpr std::size_t startCodeLength = 32;
// Telegram passes at most 64 characters as a start parameter.
constexpr std::size_t longestStartCode = 64;
constexpr TimeInterval failedRequestPause = 1;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isTokenCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '_' || c == '-';
}

bool isValidStartCode(std::string_view code) {
    if (code.empty() || code.size() > longestStartCode) return false;
    for (char c : code)
        if (!isTokenCharacter(c)) return false;
    return true;
}

} // namespace

std::optional<std::string> TelegramChannel::extractToken(std::string_view text) {
    // The first match of \d{6,12}:[A-Za-z0-9_-]{30,}, scanned by hand so a
    // long paste cannot exhaust a regular expression engine's stack.
    for (std::size_t start = 0; start < text.size(); ++start) {
        std::size_t digits = 0;
        while (start + digits < text.size() && isDigit(text[start + digits]) && digits <= 12) ++digits;
        if (digits < 6 || digits > 12) continue;
        std::size_t colon = start + digits;
        if (colon >= text.size() || text[colon] != ':') continue;
        std::size_t end = colon + 1;
        while (end < text.size() && isTokenCharacter(text[end])) ++end;
        if (end - colon - 1 >= 30) return std::string(text.substr(start, end - start));
    }
    return std::nullopt;
}

std::optional<std::string> TelegramChannel::botUsername(const std::string& token) {
    return botUsername(token, SetupOptions{});
}

std::optional<std::string> TelegramChannel::botUsername(const std::string& token, const SetupOptions& options) {
    TelegramBotAPI api(options.apiBase, token);
    HTTP::Result outcome = api.call("getMe", Json::object());
    const auto* response = std::get_if<HTTP::Response>(&outcome);
    if (!response || response->status != 200) return std::nullopt;
    auto body = HTTP::jsonBody(response->data);
    if (!body) return std::nullopt;
    const Json* result = TelegramJSON::object(*body, "result");
    const std::string* username = result ? TelegramJSON::string(*result, "username") : nullptr;
    if (!username) return std::nullopt;
    return *username;
}

std::string TelegramChannel::newStartCode() {
    return randomCharacters(startCodeLength, startCodeAlphabet);
}

std::optional<int64_t> TelegramChannel::discoverChatID(const std::string& token, const std::string& startCode,
                                                       TimeInterval timeout, const std::function<bool()>& isCancelled) {
    return discoverChatID(token, startCode, timeout, isCancelled, SetupOptions{});
}

std::optional<int64_t> TelegramChannel::discoverChatID(const std::string& token, const std::string& startCode,
                                                       TimeInterval timeout, const std::function<bool()>& isCancelled,
                                                       const SetupOptions& options) {
    using Clock = std::chrono::steady_clock;
    if (!isValidStartCode(startCode) || !(timeout > 0)) return std::nullopt;
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(std::min(timeout, 86400.0 * 365)));
    // Only the user who opened the set-up link sends this, so whoever else
    // writes to the bot first cannot take the machine over.
    const std::string expected = "/start " + startCode;
    TelegramBotAPI api(options.apiBase, token);
    int64_t offset = 0;
    while (Clock::now() < deadline) {
        if (isCancelled && isCancelled()) return std::nullopt;
        Json body = {{"offset", offset}, {"timeout", 3}, {"allowed_updates", Json::array({"message"})}};
        auto updates = TelegramJSON::updates(api.call("getUpdates", body, 40));
        if (!updates) {
            options.pause(failedRequestPause);
            continue;
        }
        for (const auto& update : *updates) {
            if (auto id = TelegramJSON::integer(update, "update_id"); id && *id < INT64_MAX) offset = *id + 1;
            const Json* message = TelegramJSON::object(update, "message");
            const Json* chat = message ? TelegramJSON::object(*message, "chat") : nullptr;
            auto chatID = chat ? TelegramJSON::integer(*chat, "id") : std::nullopt;
            const std::string* text = message ? TelegramJSON::string(*message, "text") : nullptr;
            if (!chatID || !text || *text != expected) continue;
            (void)api.call("getUpdates", Json{{"offset", offset}, {"timeout", 0}}, 20);
            return chatID;
        }
    }
    return std::nullopt;
}

} // namespace orvia
