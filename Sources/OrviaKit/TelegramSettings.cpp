#include "OrviaKit/TelegramSettings.hpp"

namespace orvia {

Json JSONCoder<TelegramSettings>::encode(const TelegramSettings& settings) {
    return JSONWriter()
        .add("enabled", settings.enabled)
        .add("botToken", settings.botToken)
        .add("chatID", settings.chatID)
        .add("botUsername", settings.botUsername)
        .json();
}

TelegramSettings JSONCoder<TelegramSettings>::decode(const Json& value) {
    JSONReader reader(value);
    return TelegramSettings{
        .enabled = reader.required<bool>("enabled"),
        .botToken = reader.required<std::string>("botToken"),
        .chatID = reader.optional<int64_t>("chatID"),
        .botUsername = reader.optional<std::string>("botUsername"),
    };
}

} // namespace orvia
