#include "OrviaRemote/TelegramBotAPI.hpp"

namespace orvia {

namespace {

std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) return text;
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TelegramBotAPI::TelegramBotAPI(std::string base, std::string token) : base_(std::move(base)), token_(std::move(token)) {}

std::string TelegramBotAPI::url(std::string_view method) const {
    return base_ + "/bot" + token_ + "/" + std::string(method);
}

HTTP::Result TelegramBotAPI::call(std::string_view method, const Json& body, TimeInterval timeout) const {
    HTTP::Result result = HTTP::send(HTTP::jsonRequest(url(method), body, timeout));
    if (auto* response = std::get_if<HTTP::Response>(&result)) response->data = redacted(std::move(response->data));
    else std::get<HTTP::TransportError>(result).description = redacted(std::get<HTTP::TransportError>(result).description);
    return result;
}

std::string TelegramBotAPI::redacted(std::string text) const {
    if (token_.empty()) return text;
    text = replacingAll(std::move(text), token_, "<token>");
    // The same token as an address may spell it, its colon escaped.
    std::string escaped = replacingAll(token_, ":", "%3A");
    text = replacingAll(std::move(text), escaped, "<token>");
    return replacingAll(std::move(text), replacingAll(token_, ":", "%3a"), "<token>");
}

namespace TelegramJSON {

std::optional<int64_t> integer(const Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto member = object.find(key);
    if (member == object.end()) return std::nullopt;
    if (member->is_number_unsigned()) {
        auto value = member->get<uint64_t>();
        if (value > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(value);
    }
    if (member->is_number_integer()) return member->get<int64_t>();
    return std::nullopt;
}

const Json* object(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto member = object.find(key);
    if (member == object.end() || !member->is_object()) return nullptr;
    return &*member;
}

const std::string* string(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto member = object.find(key);
    if (member == object.end() || !member->is_string()) return nullptr;
    return &member->get_ref<const std::string&>();
}

std::optional<Json> updates(const HTTP::Result& result) {
    const auto* response = std::get_if<HTTP::Response>(&result);
    if (!response) return std::nullopt;
    auto parsed = HTTP::jsonBody(response->data);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& body = *parsed;
    auto list = body.find("result");
    if (list == body.end() || !list->is_array()) return std::nullopt;
    for (const auto& update : *list)
        if (!update.is_object()) return std::nullopt;
    return *list;
}

} // namespace TelegramJSON

} // namespace orvia
