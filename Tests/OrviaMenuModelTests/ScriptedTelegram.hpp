#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "OrviaMenuModel/TelegramSetupService.hpp"

namespace orvia::testing {

/// Telegram as a script: the bot name to give (none refuses the token), and
/// for each start code the chat that answers, given by the test while the
/// discovery waits. A discovery waits for its answer even when cancelled, so
/// a test can deliver a chat to an attempt the user has already abandoned.
class ScriptedTelegram : public TelegramSetupService {
public:
    struct Welcome {
        std::string token;
        int64_t chatID;
        std::string title;
        std::string body;
    };
    struct Discovery {
        std::string token;
        std::string code;
        TimeInterval timeout;
        std::function<bool()> isCancelled;
    };

    ~ScriptedTelegram() override { finishAll(); }

    void setBot(std::optional<std::string> name) {
        std::lock_guard lock(mutex_);
        bot_ = std::move(name);
    }
    /// Ends the discovery that waits for `code` with `chat` (none: the time ran out).
    void answer(const std::string& code, std::optional<int64_t> chat) {
        std::lock_guard lock(mutex_);
        answers_[code] = chat;
        changed_.notify_all();
    }
    /// Ends every waiting discovery with nothing.
    void finishAll() {
        std::lock_guard lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }

    int usernameCalls() const {
        std::lock_guard lock(mutex_);
        return usernameCalls_;
    }
    std::vector<Discovery> discoveries() const {
        std::lock_guard lock(mutex_);
        return discoveries_;
    }
    std::vector<Welcome> welcomes() const {
        std::lock_guard lock(mutex_);
        return welcomes_;
    }

    std::optional<std::string> extractToken(std::string_view text) const override {
        static const std::regex pattern(R"(\d{6,12}:[A-Za-z0-9_-]{30,})");
        std::match_results<std::string_view::const_iterator> match;
        if (!std::regex_search(text.begin(), text.end(), match, pattern)) return std::nullopt;
        return match.str();
    }
    std::optional<std::string> botUsername(const std::string&) override {
        std::lock_guard lock(mutex_);
        ++usernameCalls_;
        return bot_;
    }
    std::string newStartCode() override {
        std::lock_guard lock(mutex_);
        return "code" + std::to_string(++codes_);
    }
    std::optional<int64_t> discoverChatID(const std::string& token, const std::string& code, TimeInterval timeout,
                                          const std::function<bool()>& isCancelled) override {
        std::unique_lock lock(mutex_);
        discoveries_.push_back({token, code, timeout, isCancelled});
        changed_.wait(lock, [&] { return closing_ || answers_.contains(code); });
        auto found = answers_.find(code);
        return found == answers_.end() ? std::nullopt : found->second;
    }
    void sendWelcome(const std::string& token, int64_t chatID, const std::string& title,
                     const std::string& body) override {
        std::lock_guard lock(mutex_);
        welcomes_.push_back({token, chatID, title, body});
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::string> bot_ = "orvia_test_bot";
    std::map<std::string, std::optional<int64_t>> answers_;
    bool closing_ = false;
    int usernameCalls_ = 0;
    int codes_ = 0;
    std::vector<Discovery> discoveries_;
    std::vector<Welcome> welcomes_;
};

} // namespace orvia::testing
