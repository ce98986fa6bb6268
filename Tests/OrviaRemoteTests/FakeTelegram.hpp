#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaRemoteTests/FakeHTTPServer.hpp"
#include "TestSupport/Eventually.hpp"

namespace orvia::testing {

/// A bot API on 127.0.0.1 that keeps Telegram's rules as far as the channel
/// meets them: a wrong token gets 401; "getUpdates" forgets updates below
/// the offset, answers at once with at most "limit" (up to 100) updates when
/// some wait, and else holds the poll until one comes; sent messages get
/// ids; texts are parsed as HTML when asked and refused when empty or over
/// 4096 UTF-16 units; button data over 64 bytes is refused; an edit that
/// changes nothing is "message is not modified". Faults can be switched on
/// per method.
class FakeTelegram {
public:
    static constexpr const char* token = "123456789:AAH-fake_token_for_tests_only_0123456789";

    enum class Fault {
        parseEntities,
        tooManyRequests,
        serverError,
        conflict,
        brokenBody,
        closeConnection,
        truncatedBody,
        /// A 400 whose description repeats the request's address.
        echoAddress,
    };

    struct Call {
        std::string method;
        Json body;
    };

    /// A message the bot has sent, as Telegram keeps it.
    struct Message {
        int64_t id = 0;
        int64_t chat = 0;
        /// The text after entity parsing.
        std::string text;
        bool html = false;
        Json replyMarkup;
    };

    /// `longestHold` caps the long poll so tests stay quick.
    explicit FakeTelegram(double longestHold = 1.0)
        : longestHold_(longestHold), server_([this](const FakeRequest& request) { return handle(request); }) {}

    ~FakeTelegram() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
    }

    std::string base() const { return server_.base(); }

    /// Caps the long poll anew, for the polls that come after.
    void holdPollsUpTo(double seconds) {
        std::lock_guard lock(mutex_);
        longestHold_ = seconds;
    }

    /// Holds back every answer this long once it is ready, as a slow link
    /// would: the request reached Telegram late, or its answer comes late.
    void delayAnswersBy(double seconds) {
        std::lock_guard lock(mutex_);
        answerDelay_ = seconds;
    }

    /// Queues an update; gives it the next update id unless it has one.
    int64_t addUpdate(Json update) {
        std::lock_guard lock(mutex_);
        if (!update.contains("update_id")) update["update_id"] = nextUpdate_++;
        int64_t id = update["update_id"].get<int64_t>();
        updates_.push_back(std::move(update));
        changed_.notify_all();
        return id;
    }

    int64_t addText(int64_t chat, const std::string& text, std::optional<int64_t> date = std::nullopt) {
        Json message = {{"message_id", 1000 + nextUpdate_}, {"chat", {{"id", chat}, {"type", "private"}}}, {"text", text}};
        if (date) message["date"] = *date;
        return addUpdate({{"message", message}});
    }

    int64_t addPress(int64_t chat, int64_t messageID, const std::string& data, const std::string& queryID = "q1") {
        return addUpdate({{"callback_query",
                           {{"id", queryID},
                            {"data", data},
                            {"message", {{"message_id", messageID}, {"chat", {{"id", chat}}}, {"text", "x"}}}}}});
    }

    /// The next `times` calls of `method` ("*" for any) meet the fault.
    void failNext(const std::string& method, Fault fault, int times = 1, int retryAfter = 5) {
        std::lock_guard lock(mutex_);
        for (int n = 0; n < times; ++n) faults_[method].push_back({fault, retryAfter});
    }

    std::vector<Call> calls(const std::string& method = "") const {
        std::lock_guard lock(mutex_);
        std::vector<Call> found;
        for (const auto& call : calls_)
            if (method.empty() || call.method == method) found.push_back(call);
        return found;
    }

    std::optional<Message> message(int64_t id) const {
        std::lock_guard lock(mutex_);
        auto found = messages_.find(id);
        if (found == messages_.end()) return std::nullopt;
        return found->second;
    }

    std::vector<Message> messages() const {
        std::lock_guard lock(mutex_);
        std::vector<Message> all;
        for (const auto& [id, message] : messages_) all.push_back(message);
        return all;
    }

    /// Waits until `method` has been called `count` times.
    bool waitForCalls(const std::string& method, std::size_t count,
                      std::chrono::milliseconds limit = testing::patience) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            std::size_t seen = 0;
            for (const auto& call : calls_) seen += call.method == method;
            return seen >= count;
        });
    }

    /// Waits until a long poll has been held, with nothing to hand out, for
    /// at least `span`: what a press made meanwhile reaches, as it would reach
    /// Telegram's held poll.
    bool waitForPollHeldFor(std::chrono::milliseconds span, std::chrono::milliseconds limit = testing::patience) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(mutex_);
        auto heldLongEnough = [&] { return heldSince_ && std::chrono::steady_clock::now() - *heldSince_ >= span; };
        while (!heldLongEnough()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            changed_.wait_until(lock, heldSince_ ? std::min(end, *heldSince_ + span) : end);
        }
        return true;
    }

    /// The text Telegram would show for HTML, or nothing when it cannot parse it.
    static std::optional<std::string> parseHTML(const std::string& html);
    static std::size_t utf16Units(const std::string& text);

private:
    struct Planned {
        Fault fault;
        int retryAfter;
    };

    FakeResponse handle(const FakeRequest& request);
    FakeResponse answer(const std::string& method, const Json& body, const FakeRequest& request,
                        std::unique_lock<std::mutex>& lock);
    std::optional<FakeResponse> fault(const std::string& method, const Json& body, const FakeRequest& request);
    FakeResponse getUpdates(const Json& body, std::unique_lock<std::mutex>& lock);
    std::optional<FakeResponse> checkText(const Json& body, std::string& shown, bool& html);
    std::optional<FakeResponse> checkMarkup(const Json& body);

    double longestHold_;
    double answerDelay_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool closing_ = false;
    /// When the poll now held began holding; none while no poll is held.
    std::optional<std::chrono::steady_clock::time_point> heldSince_;
    int64_t nextUpdate_ = 1;
    int64_t nextMessage_ = 1;
    std::deque<Json> updates_;
    std::map<std::string, std::deque<Planned>> faults_;
    std::vector<Call> calls_;
    std::map<int64_t, Message> messages_;
    FakeHTTPServer server_;
};

} // namespace orvia::testing
