#include <thread>

#include <pthread.h>

#include "OrviaCore/RemoteCommand.hpp"
#include "OrviaCore/Report.hpp"
#include "OrviaCore/UnicodeText.hpp"
#include "OrviaRemote/StaleCommand.hpp"
#include "OrviaRemote/TelegramChannel.hpp"

namespace orvia {

namespace {

constexpr int longPollSeconds = 50;
constexpr TimeInterval longPollTimeout = 70;
// An answered poll ends sooner than this after the one before it.
static_assert(TelegramChannel::pollingGap >= longPollTimeout);

/// When the message was sent or last edited, in Unix seconds.
std::optional<double> latestDate(const Json& message) {
    std::optional<double> latest;
    for (const char* field : {"date", "edit_date"}) {
        auto value = message.find(field);
        if (value != message.end() && value->is_number() && (!latest || value->get<double>() > *latest))
            latest = value->get<double>();
    }
    return latest;
}

/// The text of the message's button that carries `data`, as the user saw it.
std::optional<std::string> buttonLabel(const Json& message, const std::string& data) {
    const Json* markup = TelegramJSON::object(message, "reply_markup");
    if (!markup) return std::nullopt;
    auto rows = markup->find("inline_keyboard");
    if (rows == markup->end() || !rows->is_array()) return std::nullopt;
    for (const auto& row : *rows) {
        if (!row.is_array()) continue;
        for (const auto& button : row) {
            const std::string* text = TelegramJSON::string(button, "text");
            const std::string* command = TelegramJSON::string(button, "callback_data");
            if (text && command && *command == data) return *text;
        }
    }
    return std::nullopt;
}

} // namespace

void TelegramChannel::start(CommandHandler onCommand) {
    if (running_.exchange(true)) return;
    std::weak_ptr<TelegramChannel> weak = weak_from_this();
    try {
        std::thread([weak] {
            try {
                if (auto self = weak.lock()) self->registerCommands();
            } catch (...) {
            }
        }).detach();
        std::thread(pollLoop, weak, std::move(onCommand)).detach();
    } catch (const std::system_error&) {
        running_ = false;
        outbox_->log("telegram: cannot start receiving");
    }
}

void TelegramChannel::stop() {
    running_ = false;
}

void TelegramChannel::pollLoop(std::weak_ptr<TelegramChannel> weak, CommandHandler onCommand) {
    pthread_setname_np(pthread_self(), "orvia.telegram");
    for (;;) {
        try {
            auto self = weak.lock();
            if (!self || !self->running_) return;
            self->pollOnce(onCommand);
        } catch (...) {
            // One bad poll or handler never ends reception.
        }
    }
}

void TelegramChannel::registerCommands() {
    Json commands = Json::array();
    for (const auto& item : RemoteCommand::menu)
        commands.push_back({{"command", std::string(item.command)}, {"description", std::string(item.description)}});
    (void)api_->call("setMyCommands", Json{{"commands", std::move(commands)}});
}

void TelegramChannel::pollOnce(const CommandHandler& onCommand) {
    // After a gap, what waited is collected with polls Telegram answers at
    // once, until one comes back less than full. Only then does a poll wait:
    // what such a poll brings came while the service listened.
    const bool collecting = collecting_;
    Json body = {
        {"offset", offset_},
        {"limit", updateLimit},
        {"timeout", collecting ? 0 : longPollSeconds},
        {"allowed_updates", Json::array({"message", "callback_query"})},
    };
    const Moment sent{uptime_(), monotonic_()};
    HTTP::Result outcome = api_->call("getUpdates", body, longPollTimeout);
    const auto* response = std::get_if<HTTP::Response>(&outcome);
    auto updates = response && response->status == 200 ? TelegramJSON::updates(outcome) : std::nullopt;
    if (!updates) {
        collecting_ = true;
        pause_(failedPollPause);
        return;
    }
    const Moment answered{uptime_(), monotonic_()};
    // A long poll listens on from the answer before it.
    const Moment since = collecting ? sent : lastAnswer_;
    lastAnswer_ = answered;
    auto seconds = [](auto span) { return std::chrono::duration<double>(span).count(); };
    const double elapsed = seconds(answered.uptime - since.uptime);
    // The computer slept, or nothing polled for longer than a poll lasts:
    // what this answer brings may have waited, and more may still wait.
    const bool interrupted =
        elapsed - seconds(answered.monotonic - since.monotonic) > sleepTolerance || elapsed > pollingGap;
    const bool waited = collecting || interrupted;
    collecting_ = interrupted || (collecting && updates->size() >= static_cast<std::size_t>(updateLimit));
    for (const auto& update : *updates) {
        try {
            handleUpdate(update, onCommand, waited);
        } catch (...) {
        }
    }
}

void TelegramChannel::handleUpdate(const Json& update, const CommandHandler& onCommand, bool waited) {
    if (auto id = TelegramJSON::integer(update, "update_id"))
        if (*id < INT64_MAX) offset_ = std::max(offset_, *id + 1);
    std::weak_ptr<TelegramChannel> weak = weak_from_this();

    if (const Json* message = TelegramJSON::object(update, "message")) {
        const Json* chat = TelegramJSON::object(*message, "chat");
        const std::string* text = TelegramJSON::string(*message, "text");
        if (chat && TelegramJSON::integer(*chat, "id") == chatID_ && text) {
            auto date = message->find("date");
            if (date != message->end() && date->is_number()) {
                if (auto age = StaleCommand::overdue(now_(), date->get<double>())) {
                    sendHTML(StaleCommand::notice(*text, *age), {}, false);
                    return;
                }
            }
            onCommand(*text, [weak](const RemoteReply& reply) {
                if (auto self = weak.lock()) self->reply(reply);
            });
            return;
        }
    }

    if (const Json* query = TelegramJSON::object(update, "callback_query")) {
        const std::string* id = TelegramJSON::string(*query, "id");
        const Json* message = TelegramJSON::object(*query, "message");
        const Json* chat = message ? TelegramJSON::object(*message, "chat") : nullptr;
        auto messageID = message ? TelegramJSON::integer(*message, "message_id") : std::nullopt;
        const std::string* data = TelegramJSON::string(*query, "data");
        if (!id || !chat || TelegramJSON::integer(*chat, "id") != chatID_ || !messageID || !data) return;
        if (*data == "noop") {
            (void)api_->call("answerCallbackQuery", Json{{"callback_query_id", *id}});
            return;
        }
        // A press has no date of its own. One delivered while polling went on
        // is carried out however old its message. One that may have waited
        // while nothing polled is at most as old as its message as last sent
        // or edited, and is skipped when that is older than the limit.
        if (auto sent = latestDate(*message); waited && sent && StaleCommand::expires(*data)) {
            if (auto age = StaleCommand::overdue(now_(), *sent)) {
                (void)api_->call("answerCallbackQuery", Json{{"callback_query_id", *id}});
                sendHTML(StaleCommand::notice(buttonLabel(*message, *data).value_or(*data), *age), {}, false);
                return;
            }
        }
        onCommand(*data, [weak, callbackID = *id, messageID = *messageID](const RemoteReply& reply) {
            if (auto self = weak.lock()) self->answer(callbackID, messageID, reply);
        });
    }
}

} // namespace orvia
