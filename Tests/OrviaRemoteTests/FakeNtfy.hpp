#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaRemoteTests/FakeHTTPServer.hpp"
#include "TestSupport/Eventually.hpp"

namespace orvia::testing {

/// An ntfy server on 127.0.0.1: records JSON publishes made to its root and
/// answers "GET /<topic>/json?poll=1&since=X" with an open event, the
/// topic's messages after X (a Unix time or a message id), a keepalive and
/// any junk lines it is given.
class FakeNtfy {
public:
    struct Poll {
        std::string path;
        std::string query;
    };

    FakeNtfy() : server_([this](const FakeRequest& request) { return handle(request); }) {}

    ~FakeNtfy() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    std::string base() const { return server_.base(); }

    /// Publishes a message on a topic as a phone's button would; `message`
    /// left out when absent.
    void addMessage(const std::string& topic, const std::string& id, std::optional<std::string> message,
                    int64_t time) {
        std::lock_guard lock(mutex_);
        Json event = {{"id", id}, {"time", time}, {"event", "message"}, {"topic", topic}};
        if (message) event["message"] = *message;
        messages_.push_back(event);
    }

    /// Lines served after the messages of every poll.
    void addJunkLine(const std::string& line) {
        std::lock_guard lock(mutex_);
        junk_.push_back(line);
    }

    /// The next `times` polls get this status with an error body (0: the
    /// connection is closed without an answer).
    void failPolls(int status, int times = 1) {
        std::lock_guard lock(mutex_);
        for (int n = 0; n < times; ++n) pollFaults_.push_back(status);
    }

    /// The next publish whose message holds `text` is held, unanswered and
    /// not delivered, until `releaseHeld`, and then answered with `status`
    /// and an error body.
    void holdNextPublishOf(const std::string& text, int status) {
        std::lock_guard lock(mutex_);
        hold_ = {text, status};
        released_ = false;
    }

    /// Waits until a publish is being held.
    bool waitForHeld(std::chrono::milliseconds limit = testing::patience) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return holding_; });
    }

    void releaseHeld() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    std::vector<Json> publishes() const {
        std::lock_guard lock(mutex_);
        return publishes_;
    }
    std::vector<std::string> publishPaths() const {
        std::lock_guard lock(mutex_);
        return publishPaths_;
    }
    std::vector<Poll> polls() const {
        std::lock_guard lock(mutex_);
        return polls_;
    }

    bool waitForPolls(std::size_t count, std::chrono::milliseconds limit = testing::patience) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return polls_.size() >= count; });
    }

private:
    FakeResponse handle(const FakeRequest& request) {
        std::unique_lock lock(mutex_);
        if (request.method == "POST") {
            publishPaths_.push_back(request.path);
            Json body = Json::parse(request.body, nullptr, false);
            if (!body.is_object() || !body.contains("topic"))
                return {400, R"({"code":40001,"http":400,"error":"invalid request"})"};
            if (hold_ && body.value("message", "").find(hold_->first) != std::string::npos) {
                const int status = hold_->second;
                hold_.reset();
                holding_ = true;
                changed_.notify_all();
                changed_.wait(lock, [&] { return released_; });
                holding_ = false;
                return {status, R"({"error":"held, then refused"})"};
            }
            if (body.value("message", "").size() > 4096)
                return {413, R"({"code":41301,"http":413,"error":"message too large"})"};
            publishes_.push_back(body);
            changed_.notify_all();
            return {200, Json{{"id", "pub" + std::to_string(publishes_.size())}, {"event", "message"}}.dump()};
        }
        polls_.push_back({request.path, request.query});
        changed_.notify_all();
        if (!pollFaults_.empty()) {
            int status = pollFaults_.front();
            pollFaults_.pop_front();
            if (status == 0) return {0, "", "", FakeResponse::Kind::closeConnection};
            return {status, R"({"code":50001,"http":500,"error":"failed"})"};
        }
        const std::string suffix = "/json";
        if (request.path.size() <= suffix.size() + 1 ||
            request.path.compare(request.path.size() - suffix.size(), suffix.size(), suffix) != 0)
            return {404, R"({"code":40401,"http":404,"error":"page not found"})"};
        std::string topic = request.path.substr(1, request.path.size() - suffix.size() - 1);
        std::string since = queryValue(request.query, "since");
        std::string lines = Json{{"id", "open1"}, {"time", 1}, {"event", "open"}, {"topic", topic}}.dump() + "\n";
        bool byTime = !since.empty() && std::all_of(since.begin(), since.end(), ::isdigit);
        bool after = byTime;
        for (const auto& event : messages_) {
            if (event["topic"] != topic) continue;
            if (byTime) after = event["time"].get<int64_t>() >= std::stoll(since);
            if (after) lines += event.dump() + "\n";
            if (!byTime && event["id"] == since) after = true;
        }
        // An unknown id gives the whole cache, as a fresh subscriber gets.
        if (!byTime && !after) {
            lines = lines.substr(0, lines.find('\n') + 1);
            for (const auto& event : messages_)
                if (event["topic"] == topic) lines += event.dump() + "\n";
        }
        lines += Json{{"id", "keep1"}, {"time", 2}, {"event", "keepalive"}, {"topic", topic}}.dump() + "\n";
        for (const auto& line : junk_) lines += line + "\n";
        return {200, lines, "application/x-ndjson"};
    }

    static std::string queryValue(const std::string& query, const std::string& key) {
        std::size_t at = 0;
        while (at <= query.size()) {
            std::size_t end = query.find('&', at);
            if (end == std::string::npos) end = query.size();
            std::string item = query.substr(at, end - at);
            if (item.rfind(key + "=", 0) == 0) return item.substr(key.size() + 1);
            at = end + 1;
        }
        return "";
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Json> messages_;
    std::vector<std::string> junk_;
    std::deque<int> pollFaults_;
    /// The text of the message to hold, and the answer it then gets.
    std::optional<std::pair<std::string, int>> hold_;
    bool holding_ = false;
    bool released_ = false;
    std::vector<Json> publishes_;
    std::vector<std::string> publishPaths_;
    std::vector<Poll> polls_;
    FakeHTTPServer server_;
};

} // namespace orvia::testing
