#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaKit/DaemonRequest.hpp"
#include "OrviaKit/DaemonResponse.hpp"
#include "OrviaKit/UnixSocketServer.hpp"

namespace orvia::testing {

/// A stand-in for the service on a real Unix socket. It records every
/// request line and answers by request kind like the service: its status,
/// its configuration (a `setConfig` replaces it and is answered with it), a
/// report since the asked time, ok for commands. Any kind may be given a
/// fixed answer instead, or be held: a held request keeps the answer it had
/// on arrival until `release`.
class FakeDaemon {
public:
    explicit FakeDaemon(std::string socketPath)
        : state_(std::make_shared<State>()),
          server_(std::move(socketPath), 0600, [state = state_](std::string line, uint32_t, SocketReply reply) {
              std::unique_lock lock(state->mutex);
              state->lines.push_back(line);
              std::string kind = kindOf(line);
              std::string answer = state->answerFor(kind, line);
              if (auto held = state->held.find(kind); held != state->held.end() && held->second != 0) {
                  if (held->second > 0) --held->second;
                  state->waiting.emplace_back(kind, std::make_pair(std::move(reply), std::move(answer)));
                  return;
              }
              lock.unlock();
              reply.send(answer);
          }) {
        server_.start();
    }
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;
    ~FakeDaemon() {
        server_.stop();
        std::lock_guard lock(state_->mutex);
        state_->waiting.clear();
    }

    void setStatus(DaemonStatus status) {
        std::lock_guard lock(state_->mutex);
        state_->status = std::move(status);
    }
    void setConfig(OrviaConfig config) {
        std::lock_guard lock(state_->mutex);
        state_->config = std::move(config);
    }
    OrviaConfig config() const {
        std::lock_guard lock(state_->mutex);
        return state_->config;
    }
    void setReport(Report report) {
        std::lock_guard lock(state_->mutex);
        state_->report = std::move(report);
    }
    /// Answers every later request of that kind with `line`; nothing answers normally again.
    void answer(const std::string& kind, std::optional<std::string> line) {
        std::lock_guard lock(state_->mutex);
        if (line)
            state_->fixed[kind] = *line;
        else
            state_->fixed.erase(kind);
    }
    /// Holds the next `count` requests of that kind; every one when negative.
    void hold(const std::string& kind, int count = -1) {
        std::lock_guard lock(state_->mutex);
        state_->held[kind] = count;
    }
    /// Sends the held answers of that kind and stops holding it.
    void release(const std::string& kind) {
        std::vector<std::pair<SocketReply, std::string>> ready;
        {
            std::lock_guard lock(state_->mutex);
            state_->held.erase(kind);
            for (auto it = state_->waiting.begin(); it != state_->waiting.end();) {
                if (it->first == kind) {
                    ready.push_back(std::move(it->second));
                    it = state_->waiting.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& [reply, line] : ready) reply.send(line);
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(state_->mutex);
        return state_->lines;
    }
    /// The requests of one kind, decoded, in arrival order.
    std::vector<DaemonRequest> requests(const std::string& kind) const {
        std::vector<DaemonRequest> found;
        for (const auto& line : lines())
            if (kindOf(line) == kind) found.push_back(OrviaJSON::decode<DaemonRequest>(line));
        return found;
    }
    std::size_t count(const std::string& kind) const { return requests(kind).size(); }
    std::size_t heldCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->waiting.size();
    }

    static std::string kindOf(const std::string& line) {
        try {
            Json value = OrviaJSON::parse(line);
            if (value.is_object() && value.size() == 1) return value.begin().key();
        } catch (...) {
        }
        return "";
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<std::string> lines;
        DaemonStatus status;
        OrviaConfig config;
        Report report;
        std::map<std::string, std::string> fixed;
        std::map<std::string, int> held;
        std::vector<std::pair<std::string, std::pair<SocketReply, std::string>>> waiting;

        std::string answerFor(const std::string& kind, const std::string& line) {
            if (auto it = fixed.find(kind); it != fixed.end()) return it->second;
            auto reply = [](const DaemonResponse& response) { return OrviaJSON::encode(response, false); };
            DaemonRequest request = OrviaJSON::decode<DaemonRequest>(line);
            if (kind == "status") return reply(DaemonResponse::Status{status});
            if (kind == "getConfig") return reply(DaemonResponse::Config{config});
            if (auto* set = std::get_if<DaemonRequest::SetConfig>(&request)) {
                config = set->config;
                return reply(DaemonResponse::Config{config});
            }
            if (auto* asked = std::get_if<DaemonRequest::Report>(&request)) {
                Report answer = report;
                answer.since = asked->since;
                return reply(DaemonResponse::Report{answer});
            }
            if (kind == "remoteCommand") return reply(DaemonResponse::Text{"done"});
            return reply(DaemonResponse::Ok{});
        }
    };

    std::shared_ptr<State> state_;
    UnixSocketServer server_;
};

} // namespace orvia::testing
