#include "OrviaRemote/NtfyChannel.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include <curl/curl.h>
#include <pthread.h>

#include "OrviaFiles/RandomBytes.hpp"
#include "OrviaCore/UnicodeText.hpp"
#include "OrviaRemote/StaleCommand.hpp"

namespace orvia {

namespace {

constexpr std::size_t maximumMessageCharacters = 4000;
constexpr std::size_t maximumMessageBytes = 4096;
constexpr std::size_t maximumActions = 3;
constexpr std::string_view topicAlphabet = "abcdefghijkmnopqrstuvwxyz23456789";
constexpr std::size_t topicRandomLength = 22;

struct URLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using URL = std::unique_ptr<CURLU, URLDeleter>;

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string copy(text);
    curl_free(text);
    return copy;
}

URL parsed(const std::string& text) {
    URL url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
    return url;
}

// Percent-encodes everything but the unreserved characters, so a topic is
// always exactly one path component.
std::string percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        }
    }
    return out;
}

bool isWebAddress(const std::string& text) {
    URL url = parsed(text);
    if (!url) return false;
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return false;
    std::string lower = UnicodeText::lowercased(*scheme);
    return lower == "http" || lower == "https";
}

// The server as the channel uses it: without a trailing "/", the public
// server when empty; nothing unless it is an http or https address.
std::optional<std::string> checkedServer(std::string server) {
    if (!server.empty() && server.back() == '/') server.pop_back();
    if (server.empty()) server = NtfyChannel::publicServer;
    if (!isWebAddress(server)) return std::nullopt;
    return server;
}

// The server's address with each component appended to its path as one
// percent-encoded segment.
std::optional<std::string> addressOn(const std::string& server, const std::vector<std::string>& components,
                                     const std::optional<std::string>& query);

int priority(Alert::Level level) {
    switch (level) {
    case Alert::Level::critical: return 5;
    case Alert::Level::warning: return 4;
    case Alert::Level::info: return 3;
    }
    return 3;
}

// The body as it is published: the server refuses longer messages.
std::string publishedMessage(const std::string& body) {
    return UnicodeText::prefixBytes(UnicodeText::prefix(body, maximumMessageCharacters), maximumMessageBytes);
}

// What a server takes as a sequence id: a key of another form publishes
// a new notification each time.
bool isSequenceID(std::string_view key) {
    return !key.empty() && key.size() <= 64 && std::ranges::all_of(key, [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::string_view tag(Alert::Level level) {
    switch (level) {
    case Alert::Level::critical: return "fire";
    case Alert::Level::warning: return "warning";
    case Alert::Level::info: return "coffee";
    }
    return "coffee";
}

} // namespace

std::shared_ptr<NtfyChannel> NtfyChannel::make(std::string server, std::string topic, std::string controlTopic) {
    return make(std::move(server), std::move(topic), std::move(controlTopic), Options{});
}

std::shared_ptr<NtfyChannel> NtfyChannel::make(std::string server, std::string topic, std::string controlTopic,
                                               Options options) {
    auto checked = checkedServer(std::move(server));
    if (!checked) {
        (options.outbox ? *options.outbox : *Outbox::shared())
            .log("ntfy: the server address is not an http or https address, so ntfy is off");
        return nullptr;
    }
    return std::make_shared<NtfyChannel>(std::move(*checked), std::move(topic), std::move(controlTopic),
                                         std::move(options));
}

NtfyChannel::NtfyChannel(std::string server, std::string topic, std::string controlTopic, Options options)
    : server_(std::move(server)),
      topic_(std::move(topic)),
      controlTopic_(std::move(controlTopic)),
      since_(std::to_string(static_cast<int64_t>(std::floor(secondsSince1970(options.now()))))),
      outbox_(options.outbox ? std::move(options.outbox) : Outbox::shared()),
      pause_(std::move(options.pause)),
      now_(std::move(options.now)) {}

std::optional<std::string> NtfyChannel::address(const std::vector<std::string>& components,
                                                const std::optional<std::string>& query) const {
    return addressOn(server_, components, query);
}

std::optional<std::string> NtfyChannel::subscriptionURL(std::string server, const std::string& topic) {
    auto checked = checkedServer(std::move(server));
    if (!checked) return std::nullopt;
    return addressOn(*checked, {topic}, std::nullopt);
}

namespace {

std::optional<std::string> addressOn(const std::string& server, const std::vector<std::string>& components,
                                     const std::optional<std::string>& query) {
    URL url = parsed(server);
    if (!url) return std::nullopt;
    std::string path = part(url.get(), CURLUPART_PATH).value_or("/");
    for (const auto& component : components) {
        if (path.empty() || path.back() != '/') path += '/';
        path += percentEncoded(component);
    }
    if (curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (query && curl_url_set(url.get(), CURLUPART_QUERY, query->c_str(), 0) != CURLUE_OK) return std::nullopt;
    return part(url.get(), CURLUPART_URL);
}

} // namespace

std::string NtfyChannel::controlURL() const {
    return address({controlTopic_}, std::nullopt).value_or(server_);
}

std::string NtfyChannel::pollURL() const {
    return address({controlTopic_, "json"}, "poll=1&since=" + percentEncoded(since_)).value_or("");
}

void NtfyChannel::send(const std::string& title, const std::string& body, Alert::Level level,
                       const std::vector<AlertAction>& buttons) {
    publish(title, body, level, buttons, nullptr);
}

void NtfyChannel::publish(const std::string& title, const std::string& body, Alert::Level level,
                          const std::vector<AlertAction>& buttons, const std::string* sequence) {
    Json message = {
        {"topic", topic_},
        {"message", publishedMessage(body)},
        {"priority", priority(level)},
        {"tags", Json::array({std::string(tag(level))})},
    };
    if (!title.empty()) message["title"] = title;
    if (sequence && isSequenceID(*sequence)) message["sequence_id"] = *sequence;
    if (!buttons.empty()) {
        Json actions = Json::array();
        std::string url = controlURL();
        for (std::size_t index = 0; index < buttons.size() && index < maximumActions; ++index)
            actions.push_back({{"action", "http"},
                               {"label", buttons[index].label},
                               {"url", url},
                               {"method", "POST"},
                               {"body", buttons[index].command},
                               {"clear", true}});
        message["actions"] = std::move(actions);
    }
    outbox_->post(name(), 3, [request = HTTP::jsonRequest(server_, message, 20)] { return HTTP::send(request); });
}

void NtfyChannel::sendCopy(const std::string& key, const Alert& alert) {
    publishCopy(key, Copy{key, alert.title, alert.body, alert.level}, alert.actions, false);
}

void NtfyChannel::sendCopy(const std::string& key, const RemoteReply& reply) {
    publishCopy(key, Copy{key, "", reply.plain(), Alert::Level::info}, allButtons(reply), false);
}

void NtfyChannel::placeOnCopy(const std::string& key, const RemoteReply& reply) {
    auto shown = copy(key);
    if (!shown) return;
    const auto buttons = allButtons(reply);
    if (const auto* stamp = std::get_if<RemoteReply::Placement::Stamp>(&reply.placement.value)) {
        // The text stays, and the stamp says what became of it.
        shown->body += "\n\n" + stamp->_0;
        publishCopy(key, std::move(*shown), {}, true);
        return;
    }
    publishCopy(key, Copy{key, "", reply.plain(), Alert::Level::info}, buttons, buttons.empty());
}

void NtfyChannel::reply(const RemoteReply& reply) {
    if (reply.copyOf && copy(*reply.copyOf))
        placeOnCopy(*reply.copyOf, reply);
    else
        send(reply);
}

void NtfyChannel::publishCopy(const std::string& key, Copy shown, const std::vector<AlertAction>& buttons, bool last) {
    publish(shown.title, shown.body, shown.level, buttons, &key);
    std::lock_guard lock(copiesMutex_);
    std::erase_if(copies_, [&](const Copy& kept) { return kept.key == key; });
    if (last) return;
    if (copies_.size() >= mostCopies) copies_.erase(copies_.begin());
    copies_.push_back(std::move(shown));
}

std::optional<NtfyChannel::Copy> NtfyChannel::copy(const std::string& key) const {
    std::lock_guard lock(copiesMutex_);
    for (const auto& kept : copies_)
        if (kept.key == key) return kept;
    return std::nullopt;
}

bool NtfyChannel::showsWhole(const Alert& alert) const {
    return publishedMessage(alert.body) == alert.body;
}

bool NtfyChannel::showsWhole(const RemoteReply& reply) const {
    const std::string text = reply.plain();
    return publishedMessage(text) == text;
}

bool NtfyChannel::offersEveryButton(const RemoteReply& reply) const {
    return allButtons(reply).size() <= maximumActions;
}

void NtfyChannel::start(CommandHandler onCommand) {
    if (running_.exchange(true)) return;
    try {
        std::thread(pollLoop, weak_from_this(), std::move(onCommand)).detach();
    } catch (const std::system_error&) {
        running_ = false;
        outbox_->log("ntfy: cannot start receiving");
    }
}

void NtfyChannel::stop() {
    running_ = false;
}

void NtfyChannel::pollLoop(std::weak_ptr<NtfyChannel> weak, CommandHandler onCommand) {
    pthread_setname_np(pthread_self(), "orvia.ntfy");
    for (;;) {
        Outbox::Pause pause;
        try {
            auto self = weak.lock();
            if (!self || !self->running_) return;
            self->pollOnce(onCommand);
            pause = self->pause_;
        } catch (...) {
            // One bad poll or handler never ends reception.
        }
        // The channel is not held during the pause, so dropping it ends the
        // thread after the pause.
        try {
            if (pause) pause(pollPause);
            else Outbox::sleepFor(pollPause);
        } catch (...) {
        }
    }
}

void NtfyChannel::pollOnce(const CommandHandler& onCommand) {
    std::string url = pollURL();
    if (url.empty()) {
        pause_(failedPollPause);
        return;
    }
    HTTP::Request request;
    request.url = url;
    request.timeout = 20;
    HTTP::Result outcome = HTTP::send(request);
    const auto* response = std::get_if<HTTP::Response>(&outcome);
    if (!response || response->status != 200) {
        pause_(failedPollPause);
        return;
    }
    std::weak_ptr<NtfyChannel> weak = weak_from_this();
    std::string text = UnicodeText::validUTF8(response->data);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        auto event = HTTP::jsonBody(line);
        if (!event || !event->is_object()) continue;
        auto kind = event->find("event");
        if (kind == event->end() || *kind != "message") continue;
        auto id = event->find("id");
        if (id != event->end() && id->is_string()) since_ = id->get<std::string>();
        auto command = event->find("message");
        if (command == event->end() || !command->is_string()) continue;
        // The server dates each message when it gets it: a tap on an action
        // button made while the computer was offline arrives late.
        auto time = event->find("time");
        if (time != event->end() && time->is_number() && StaleCommand::expires(command->get<std::string>())) {
            if (auto age = StaleCommand::overdue(now_(), time->get<double>())) {
                sendText(RemoteReply::plain(StaleCommand::notice(command->get<std::string>(), *age)));
                continue;
            }
        }
        try {
            onCommand(command->get<std::string>(), [weak](const RemoteReply& reply) {
                if (auto self = weak.lock()) self->reply(reply);
            });
        } catch (...) {
        }
    }
}

std::string NtfyChannel::randomTopic() {
    return "orvia-" + randomCharacters(topicRandomLength, topicAlphabet);
}

} // namespace orvia
