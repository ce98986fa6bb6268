#include "OrviaRemote/TelegramChannel.hpp"

#include <algorithm>

#include "OrviaCore/UnicodeText.hpp"

namespace orvia {

namespace {

constexpr std::size_t maximumTextCharacters = 4000;
constexpr std::size_t notificationButtons = 4;
constexpr std::size_t rowButtons = 5;
constexpr std::size_t callbackDataBytes = 64;
// Telegram refuses an empty text; a message that would be one keeps its
// buttons with this in its place.
constexpr std::string_view emptyText = "…";

std::string_view levelMark(Alert::Level level) {
    switch (level) {
    case Alert::Level::info: return "\u2615\uFE0F";
    case Alert::Level::warning: return "\u26A0\uFE0F";
    case Alert::Level::critical: return "\U0001F525";
    }
    return "";
}

/// A notification as HTML: the level mark and the title in bold over the
/// body, or the body alone when the title is empty.
std::string notificationHTML(const std::string& title, const std::string& body, Alert::Level level) {
    // An alert's texts are as they show already: only the markup is escaped.
    std::string html = RemoteReply::escapeMarkup(body);
    if (!title.empty())
        html = std::string(levelMark(level)) + " <b>" + RemoteReply::escapeMarkup(title) + "</b>\n" + html;
    return html;
}

bool isRejection(const HTTP::Result& outcome, std::string_view description) {
    const auto* response = std::get_if<HTTP::Response>(&outcome);
    return response && response->status == 400 && response->data.find(description) != std::string::npos;
}

} // namespace

std::shared_ptr<TelegramChannel> TelegramChannel::make(std::string token, int64_t chatID) {
    return make(std::move(token), chatID, Options{});
}

std::shared_ptr<TelegramChannel> TelegramChannel::make(std::string token, int64_t chatID, Options options) {
    return std::make_shared<TelegramChannel>(std::move(token), chatID, std::move(options));
}

TelegramChannel::TelegramChannel(std::string token, int64_t chatID, Options options)
    : api_(std::make_shared<TelegramBotAPI>(std::move(options.apiBase), std::move(token))),
      chatID_(chatID),
      outbox_(options.outbox ? std::move(options.outbox) : Outbox::shared()),
      pause_(std::move(options.pause)),
      now_(std::move(options.now)),
      uptime_(std::move(options.uptime)),
      monotonic_(std::move(options.monotonic)) {}

namespace {

std::vector<std::vector<AlertAction>> notificationRows(const std::vector<AlertAction>& buttons) {
    std::vector<std::vector<AlertAction>> rows;
    if (!buttons.empty())
        rows.emplace_back(buttons.begin(), buttons.begin() + std::min(buttons.size(), notificationButtons));
    return rows;
}

bool hasButtons(const RemoteReply& reply) {
    return std::ranges::any_of(reply.buttons, [](const auto& row) { return !row.empty(); });
}

} // namespace

void TelegramChannel::send(const std::string& title, const std::string& body, Alert::Level level,
                           const std::vector<AlertAction>& buttons) {
    sendHTML(notificationHTML(title, body, level), notificationRows(buttons), false);
}

void TelegramChannel::sendCopy(const std::string& key, const Alert& alert) {
    sendAsCopy(key, notificationHTML(alert.title, alert.body, alert.level), notificationRows(alert.actions), false,
               false);
}

void TelegramChannel::sendCopy(const std::string& key, const RemoteReply& reply) {
    sendAsCopy(key, reply.html, reply.buttons, reply.forceReply, false);
}

void TelegramChannel::sendAsCopy(const std::string& key, const std::string& html,
                                 const std::vector<std::vector<AlertAction>>& buttons, bool forceReply, bool last) {
    const auto sending = copies_->sending(key);
    if (sending.earlier)
        post("editMessageReplyMarkup",
             Json{{"chat_id", chatID_}, {"message_id", *sending.earlier}, {"reply_markup", keyboard({})}}, 3, false,
             true);
    if (last) copies_->end(key);
    post("sendMessage", messageBody(html, buttons, forceReply), 3, true, false,
         [api = api_, outbox = outbox_, copies = copies_, ticket = sending.ticket](int64_t message) {
             auto waiting = copies->sent(ticket, message);
             if (waiting.empty()) return;
             // One send, so the edits reach the message in the order they were made.
             outbox->post("telegram", 3, [api, outbox, waiting = std::move(waiting)] {
                 HTTP::Result outcome;
                 for (const auto& edit : waiting) {
                     outcome = api->call(edit.method, edit.body);
                     if (edit.method == "editMessageText")
                         outcome = withPlainFallback(std::move(outcome), edit.body, edit.method, *api, *outbox);
                     outcome = ignoringUnchanged(std::move(outcome));
                     const auto* response = std::get_if<HTTP::Response>(&outcome);
                     if (!response || response->status < 200 || response->status > 299) break;
                 }
                 return outcome;
             });
         });
}

void TelegramChannel::editCopy(const std::string& key, TelegramCopies::Edit edit, bool last) {
    if (auto ready = copies_->edit(key, std::move(edit), last))
        post(ready->method, std::move(ready->body), 3, ready->method == "editMessageText", true);
}

void TelegramChannel::placeOnCopy(const std::string& key, const RemoteReply& reply) {
    if (!copies_->has(key)) return;
    const bool last = !hasButtons(reply);
    std::visit(
        [&](const auto& placement) {
            using Placement = std::decay_t<decltype(placement)>;
            if constexpr (std::is_same_v<Placement, RemoteReply::Placement::Replace>) {
                editCopy(key, {"editMessageText", messageBody(reply.html, reply.buttons, false)}, last);
            } else if constexpr (std::is_same_v<Placement, RemoteReply::Placement::New>) {
                sendAsCopy(key, reply.html, reply.buttons, reply.forceReply, last);
            } else {
                editCopy(key,
                         {"editMessageReplyMarkup",
                          Json{{"chat_id", chatID_}, {"reply_markup", keyboard({{AlertAction{placement._0, "noop"}}})}}},
                         true);
            }
        },
        reply.placement.value);
}

void TelegramChannel::reply(const RemoteReply& reply) {
    if (reply.copyOf && copies_->has(*reply.copyOf))
        placeOnCopy(*reply.copyOf, reply);
    else
        send(reply);
}

bool TelegramChannel::showsWhole(const Alert& alert) const {
    const std::string html = notificationHTML(alert.title, alert.body, alert.level);
    return messageText(html) == html;
}

bool TelegramChannel::showsWhole(const RemoteReply& reply) const {
    return messageText(reply.html) == reply.html;
}

bool TelegramChannel::offersEveryButton(const RemoteReply& reply) const {
    const std::vector<AlertAction> asked = allButtons(reply);
    if (reply.forceReply) return asked.empty();
    const Json shown = keyboard(reply.buttons);
    std::vector<std::string> sent;
    for (const auto& row : shown["inline_keyboard"])
        for (const auto& button : row) sent.push_back(button["callback_data"]);
    return std::equal(asked.begin(), asked.end(), sent.begin(), sent.end(),
                      [](const AlertAction& button, const std::string& command) { return button.command == command; });
}

void TelegramChannel::send(const RemoteReply& reply) {
    sendHTML(reply.html, reply.buttons, reply.forceReply);
}

Json TelegramChannel::messageBody(const std::string& html, const std::vector<std::vector<AlertAction>>& buttons,
                                  bool forceReply) const {
    Json body = {
        {"chat_id", chatID_},
        {"text", messageText(html)},
        {"parse_mode", "HTML"},
        {"disable_web_page_preview", true},
    };
    body["reply_markup"] =
        forceReply ? Json{{"force_reply", true}, {"input_field_placeholder", "Your answer"}} : keyboard(buttons);
    return body;
}

void TelegramChannel::sendHTML(const std::string& html, const std::vector<std::vector<AlertAction>>& buttons,
                               bool forceReply) {
    post("sendMessage", messageBody(html, buttons, forceReply), 3, true, false);
}

void TelegramChannel::answer(const std::string& callbackID, int64_t messageID, const RemoteReply& reply) {
    post("answerCallbackQuery", Json{{"callback_query_id", callbackID}, {"text", reply.toast.value_or("")}}, 1, false,
         false);
    if (reply.copyOf) {
        if (std::holds_alternative<RemoteReply::Placement::New>(reply.placement.value) && copies_->has(*reply.copyOf)) {
            placeOnCopy(*reply.copyOf, reply);
            return;
        }
        // The pressed message shows the request from now on.
        copies_->pressed(*reply.copyOf, messageID);
        if (!hasButtons(reply)) copies_->end(*reply.copyOf);
    }
    Json edit = {{"chat_id", chatID_}, {"message_id", messageID}};
    std::visit(
        [&](const auto& placement) {
            using Placement = std::decay_t<decltype(placement)>;
            if constexpr (std::is_same_v<Placement, RemoteReply::Placement::Replace>) {
                edit.update(messageBody(reply.html, reply.buttons, false));
                edit["chat_id"] = chatID_;
                edit["message_id"] = messageID;
                post("editMessageText", std::move(edit), 3, true, true);
            } else if constexpr (std::is_same_v<Placement, RemoteReply::Placement::New>) {
                send(reply);
            } else {
                edit["reply_markup"] = keyboard({{AlertAction{placement._0, "noop"}}});
                post("editMessageReplyMarkup", std::move(edit), 3, false, true);
            }
        },
        reply.placement.value);
}

void TelegramChannel::post(std::string_view method, Json body, int attempts, bool plainFallback,
                           bool unchangedIsSent, OnSent onSent) {
    // The worker holds only what it needs, so sends outlive the channel.
    outbox_->post(name(), attempts,
                  [api = api_, outbox = outbox_, method = std::string(method), body = std::move(body), plainFallback,
                   unchangedIsSent, onSent = std::move(onSent)] {
                      HTTP::Result outcome = api->call(method, body);
                      if (plainFallback) outcome = withPlainFallback(std::move(outcome), body, method, *api, *outbox);
                      if (unchangedIsSent) outcome = ignoringUnchanged(std::move(outcome));
                      const auto* response = std::get_if<HTTP::Response>(&outcome);
                      if (onSent && response && response->status == 200)
                          if (auto sent = HTTP::jsonBody(response->data); sent && sent->is_object())
                              if (const Json* result = TelegramJSON::object(*sent, "result"))
                                  if (auto message = TelegramJSON::integer(*result, "message_id")) onSent(*message);
                      return outcome;
                  });
}

Json TelegramChannel::keyboard(const std::vector<std::vector<AlertAction>>& rows) {
    Json keyboardRows = Json::array();
    for (const auto& row : rows) {
        if (row.empty()) continue;
        Json buttons = Json::array();
        for (std::size_t index = 0; index < row.size() && index < rowButtons; ++index)
            buttons.push_back({{"text", row[index].label},
                               {"callback_data", UnicodeText::prefixBytes(row[index].command, callbackDataBytes)}});
        keyboardRows.push_back(std::move(buttons));
    }
    return Json{{"inline_keyboard", std::move(keyboardRows)}};
}

std::string TelegramChannel::messageText(const std::string& html, bool isHTML) {
    std::string text = UnicodeText::prefixUTF16(UnicodeText::prefix(html, maximumTextCharacters), maximumTextUnits);
    if (UnicodeText::isBlank(isHTML ? RemoteReply::plain(text) : text)) return std::string(emptyText);
    return text;
}

HTTP::Result TelegramChannel::withPlainFallback(HTTP::Result outcome, const Json& body, std::string_view method,
                                                const TelegramBotAPI& api, const Outbox& outbox) {
    if (!isRejection(outcome, "can't parse entities")) return outcome;
    const std::string* text = TelegramJSON::string(body, "text");
    if (!text) return outcome;
    Json plain = body;
    plain["text"] = messageText(RemoteReply::plain(*text), false);
    plain.erase("parse_mode");
    outbox.log("telegram: formatting rejected, sent as plain text");
    return api.call(method, plain, 20);
}

HTTP::Result TelegramChannel::ignoringUnchanged(HTTP::Result outcome) {
    if (isRejection(outcome, "message is not modified")) std::get<HTTP::Response>(outcome).status = 200;
    return outcome;
}

} // namespace orvia
