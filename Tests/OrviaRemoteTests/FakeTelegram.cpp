/*
 * Serves each bot API request for FakeTelegram: handle records the call, checks the token, then
 * lets a queued fault answer or else answer builds Telegram's reply from the shared state under
 * one mutex. Sending and editing pass through checkText, which parses HTML with parseHTML and
 * measures length with utf16Units, and through checkMarkup. getUpdates drops confirmed updates and
 * may wait on the condition variable, releasing the lock, until an update is added or the fake is
 * destroyed. Replies are built by the error and ok helpers as Telegram's JSON envelope.
 */
#include "OrviaRemoteTests/FakeTelegram.hpp"

#include <algorithm>
#include <thread>

namespace orvia::testing {

namespace {

// Builds Telegram's failure envelope; parameters, such as retry_after for a 429, are added only
// when not null, so most errors carry none.
FakeResponse error(int status, const std::string& description, Json parameters = nullptr) {
    Json body = {{"ok", false}, {"error_code", status}, {"description", description}};
    if (!parameters.is_null()) body["parameters"] = parameters;
    return {status, body.dump()};
}

// The success envelope wraps any result, including a plain true for setMyCommands and
// answerCallbackQuery.
FakeResponse ok(Json result) {
    return {200, Json{{"ok", true}, {"result", std::move(result)}}.dump()};
}

// Strips spaces, tabs and line ends from both ends; a text made only of those gives an empty
// string, which checkText refuses as an empty message.
std::string trimmed(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

} // namespace

// Counts UTF-16 units from UTF-8 bytes: continuation bytes (10xxxxxx) are skipped, a lead byte of
// 0xF0 or more starts a four-byte character outside the basic plane and counts 2, and any other
// lead byte counts 1. Example: "a" followed by a four-byte emoji gives 1 + 2 = 3.
std::size_t FakeTelegram::utf16Units(const std::string& text) {
    std::size_t units = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        auto byte = static_cast<unsigned char>(text[at]);
        if ((byte & 0xC0) == 0x80) continue;
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::optional<std::string> FakeTelegram::parseHTML(const std::string& html) {
    static const std::vector<std::string> tags = {"b", "i", "u", "s", "code", "pre", "strong", "em"};
    static const std::vector<std::pair<std::string, std::string>> entities = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}};
    std::string shown;
    std::vector<std::string> open;
    std::size_t at = 0;
    // Walks the text once; a tag must be a bare name from the list, with no attributes, and tags
    // must close in reverse order of opening, tracked on the open stack. Example:
    // "<b><i>x</b></i>" fails at "</b>" because "i" is on top.
    while (at < html.size()) {
        char c = html[at];
        if (c == '<') {
            std::size_t close = html.find('>', at);
            if (close == std::string::npos) return std::nullopt;
            std::string tag = html.substr(at + 1, close - at - 1);
            bool closing = !tag.empty() && tag[0] == '/';
            if (closing) tag.erase(0, 1);
            if (std::find(tags.begin(), tags.end(), tag) == tags.end()) return std::nullopt;
            if (closing) {
                if (open.empty() || open.back() != tag) return std::nullopt;
                open.pop_back();
            } else {
                open.push_back(tag);
            }
            at = close + 1;
        } else if (c == '>') {
            return std::nullopt;
        } else if (c == '&') {
            bool matched = false;
            for (const auto& [entity, character] : entities) {
                if (html.compare(at, entity.size(), entity) == 0) {
                    shown += character;
                    at += entity.size();
                    matched = true;
                    break;
                }
            }
            if (!matched) shown += html[at++];
        } else {
            shown += html[at++];
        }
    }
    // A tag still open at the end makes the text unparsable.
    if (!open.empty()) return std::nullopt;
    return shown;
}

FakeResponse FakeTelegram::handle(const FakeRequest& request) {
    std::string prefix = std::string("/bot") + token + "/";
    if (request.path.rfind("/bot", 0) != 0) return error(404, "Not Found");
    Json body = Json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
    // The method is everything after the second '/', whatever the token, so "/botX/getMe" gives
    // "getMe".
    std::string method = request.path.substr(request.path.find('/', 1) + 1);
    std::unique_lock lock(mutex_);
    // The call is recorded, and waiters woken, before the token check, so a request with a wrong
    // token still shows in calls().
    calls_.push_back({method, body});
    changed_.notify_all();
    if (request.path.rfind(prefix, 0) != 0) return error(401, "Unauthorized");
    // A queued fault is consulted before answer, so it replaces even the reply to an unknown
    // method.
    auto faulty = fault(method, body, request);
    FakeResponse response = faulty ? *faulty : answer(method, body, request, lock);
    // The slow link: the answer is ready, and reaches the caller this much later.
    const double delay = answerDelay_;
    // The lock is dropped before sleeping so other requests, adds and waits go on during the
    // delay; the delay was read while locked, so delayAnswersBy affects only answers not yet at
    // this point.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    return response;
}

std::optional<FakeResponse> FakeTelegram::fault(const std::string& method, const Json& body,
                                                const FakeRequest& request) {
    // The method's own queue is tried before the "*" queue, and each planned fault is used once.
    for (const std::string& key : {method, std::string("*")}) {
        auto found = faults_.find(key);
        if (found == faults_.end() || found->second.empty()) continue;
        Planned planned = found->second.front();
        // Telegram only parses entities when asked to.
        if (planned.fault == Fault::parseEntities && !body.contains("parse_mode")) continue;
        // A parseEntities fault met by a call without parse_mode stays queued for a later call;
        // the loop then tries the next key.
        found->second.pop_front();
        switch (planned.fault) {
        case Fault::parseEntities:
            return error(400, "Bad Request: can't parse entities: Unsupported start tag \"x\" at byte offset 0");
        case Fault::tooManyRequests:
            return error(429, "Too Many Requests: retry after " + std::to_string(planned.retryAfter),
                         {{"retry_after", planned.retryAfter}});
        case Fault::serverError: return error(500, "Internal Server Error");
        case Fault::conflict:
            return error(409, "Conflict: terminated by other getUpdates request; make sure that only one bot "
                              "instance is running");
        case Fault::brokenBody: return FakeResponse{200, "<html>bad gateway", "text/html"};
        case Fault::closeConnection: return FakeResponse{0, "", "", FakeResponse::Kind::closeConnection};
        case Fault::truncatedBody: return FakeResponse{200, "{\"ok\":tr", "application/json", FakeResponse::Kind::truncatedBody};
        case Fault::echoAddress: return error(400, "Bad Request: cannot serve " + request.path);
        }
    }
    return std::nullopt;
}

std::optional<FakeResponse> FakeTelegram::checkText(const Json& body, std::string& shown, bool& html) {
    // A missing or non-string text gets the same refusal as an empty one.
    if (!body.contains("text") || !body["text"].is_string()) return error(400, "Bad Request: message text is empty");
    std::string text = body["text"].get<std::string>();
    // Any parse_mode other than "HTML" leaves the text raw.
    html = body.value("parse_mode", "") == "HTML";
    if (html) {
        auto parsed = parseHTML(text);
        if (!parsed)
            return error(400, "Bad Request: can't parse entities: Can't find end of the entity starting at byte offset 0");
        text = *parsed;
    }
    // Emptiness and length are judged on the text after parsing, so "<b> </b>" is empty and each
    // entity counts as its single character.
    if (trimmed(text).empty()) return error(400, "Bad Request: message text is empty");
    if (utf16Units(text) > 4096) return error(400, "Bad Request: message is too long");
    shown = text;
    return std::nullopt;
}

std::optional<FakeResponse> FakeTelegram::checkMarkup(const Json& body) {
    // Markup without an inline keyboard passes unchecked; callback_data is measured in bytes, so
    // 64 ASCII characters pass and 65 are refused.
    if (!body.contains("reply_markup")) return std::nullopt;
    const Json& markup = body["reply_markup"];
    if (!markup.contains("inline_keyboard")) return std::nullopt;
    for (const auto& row : markup["inline_keyboard"])
        for (const auto& button : row)
            if (button.value("callback_data", "").size() > 64) return error(400, "Bad Request: BUTTON_DATA_INVALID");
    return std::nullopt;
}

FakeResponse FakeTelegram::answer(const std::string& method, const Json& body, const FakeRequest&,
                                  std::unique_lock<std::mutex>& lock) {
    if (method == "getMe")
        return ok({{"id", 123456789}, {"is_bot", true}, {"first_name", "Orvia"}, {"username", "orvia_test_bot"}});
    if (method == "getUpdates") return getUpdates(body, lock);
    if (method == "setMyCommands" || method == "answerCallbackQuery") return ok(true);
    if (method == "sendMessage" || method == "editMessageText") {
        std::string shown;
        bool html = false;
        if (auto refused = checkText(body, shown, html)) return *refused;
        if (auto refused = checkMarkup(body)) return *refused;
        // A missing markup becomes an empty object, so an edit without markup of a message sent
        // without it compares equal.
        Json markup = body.value("reply_markup", Json::object());
        if (method == "sendMessage") {
            // Message ids count up from 1 across all chats; a missing chat_id is stored as 0.
            Message message{nextMessage_++, body.value("chat_id", int64_t(0)), shown, html, markup};
            messages_[message.id] = message;
            return ok({{"message_id", message.id}, {"chat", {{"id", message.chat}}}, {"text", shown}});
        }
        auto found = messages_.find(body.value("message_id", int64_t(0)));
        if (found == messages_.end()) return error(400, "Bad Request: message to edit not found");
        // The edit is refused only when both the parsed text and the markup match the stored ones;
        // a change of parse mode alone is still refused.
        if (found->second.text == shown && found->second.replyMarkup == markup)
            return error(400, "Bad Request: message is not modified: specified new message content and reply "
                              "markup are exactly the same as a current content and reply markup of the message");
        found->second.text = shown;
        found->second.html = html;
        found->second.replyMarkup = markup;
        return ok({{"message_id", found->first}, {"text", shown}});
    }
    if (method == "editMessageReplyMarkup") {
        if (auto refused = checkMarkup(body)) return *refused;
        // Here only the markup is compared and replaced; text and html stay as they were.
        auto found = messages_.find(body.value("message_id", int64_t(0)));
        if (found == messages_.end()) return error(400, "Bad Request: message to edit not found");
        Json markup = body.value("reply_markup", Json::object());
        if (found->second.replyMarkup == markup)
            return error(400, "Bad Request: message is not modified: specified new message content and reply "
                              "markup are exactly the same as a current content and reply markup of the message");
        found->second.replyMarkup = markup;
        return ok({{"message_id", found->first}});
    }
    // Any other method gets 404.
    return error(404, "Not Found: method not found");
}

FakeResponse FakeTelegram::getUpdates(const Json& body, std::unique_lock<std::mutex>& lock) {
    int64_t offset = body.value("offset", int64_t(0));
    // The wait is the request's timeout capped by longestHold_: a timeout of 30 under the default
    // cap of 1.0 holds for at most one second.
    double timeout = std::min<double>(body.value("timeout", 0), longestHold_);
    // Telegram forgets every update below the offset for good.
    auto confirm = [&] {
        std::erase_if(updates_, [&](const Json& update) { return update["update_id"].get<int64_t>() < offset; });
    };
    auto waiting = [&] {
        for (const auto& update : updates_)
            if (update["update_id"].get<int64_t>() >= offset) return true;
        return false;
    };
    // Confirming happens before any wait. Example: offset 5 with updates 3 to 6 queued erases 3
    // and 4, then 5 and 6 are returned at once.
    confirm();
    // heldSince_ is set only for a poll that will really wait, and the notify wakes
    // waitForPollHeldFor so it starts timing this hold.
    if (!waiting() && timeout > 0) {
        heldSince_ = std::chrono::steady_clock::now();
        changed_.notify_all();
    }
    // With a timeout of 0 the predicate is checked once and the call returns at once; closing_
    // ends a held poll when the fake is destroyed.
    changed_.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return closing_ || waiting(); });
    heldSince_.reset();
    // Telegram's default and largest batch is 100.
    const auto limit = static_cast<std::size_t>(std::clamp<int64_t>(body.value("limit", int64_t(100)), 1, 100));
    Json result = Json::array();
    // Matching updates are returned in queue order up to the limit; returning them removes
    // nothing, only a later, larger offset does.
    for (const auto& update : updates_)
        if (update["update_id"].get<int64_t>() >= offset && result.size() < limit) result.push_back(update);
    return ok(result);
}

} // namespace orvia::testing
