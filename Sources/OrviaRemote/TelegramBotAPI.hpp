#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaRemote/HTTP.hpp"

namespace orvia {

/// The Bot API methods of one bot. The token is part of every address, so
/// nothing that leaves here (an error text, a response body) carries it.
class TelegramBotAPI {
public:
    static constexpr std::string_view defaultBase = "https://api.telegram.org";

    TelegramBotAPI(std::string base, std::string token);

    /// The base, "/bot", the token unchanged, "/" and the method.
    std::string url(std::string_view method) const;

    /// POSTs `body` as JSON to the method and blocks until it is answered.
    HTTP::Result call(std::string_view method, const Json& body, TimeInterval timeout = 20) const;

    /// The text with every copy of the token taken out.
    std::string redacted(std::string text) const;

private:
    std::string base_;
    std::string token_;
};

namespace TelegramJSON {

/// A whole number that fits 64 bits, or nothing.
std::optional<int64_t> integer(const Json& object, std::string_view key);
/// The member when it is an object, else nothing.
const Json* object(const Json& object, std::string_view key);
/// The member when it is a string, else nothing.
const std::string* string(const Json& object, std::string_view key);
/// The "result" array of an answer when the body is an object holding an
/// array of objects there.
std::optional<Json> updates(const HTTP::Result& result);

} // namespace TelegramJSON

} // namespace orvia
