#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/UnixSocketServer.hpp"

namespace orvia::testing {

/// A stand-in for the service: a real socket server on the service's socket
/// under `home` that records every request line and answers each with one
/// fixed line, after an optional delay, or holds the connection unanswered.
class FakeService {
public:
    explicit FakeService(const std::filesystem::path& home)
        : state_(std::make_shared<State>()),
          server_(OrviaPaths::daemonSocket(OrviaPaths::UserDirs::inside(home)), 0600, [state = state_](std::string line, uint32_t, SocketReply reply) {
              std::unique_lock lock(state->mutex);
              state->requests.push_back(std::move(line));
              if (!state->answer) {
                  state->held.push_back(std::move(reply));
                  return;
              }
              const std::string answer = *state->answer;
              const auto delay = state->delay;
              if (delay.count() == 0) {
                  reply.send(answer);
                  return;
              }
              // Late, as the phone answers: from another thread, never holding the server's.
              state->late.emplace_back([answer, delay, reply = std::move(reply)]() mutable {
                  std::this_thread::sleep_for(delay);
                  reply.send(answer);
              });
          }) {
        server_.start();
    }
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;
    ~FakeService() {
        server_.stop();
        std::lock_guard lock(state_->mutex);
        state_->held.clear();
        for (auto& thread : state_->late) thread.join();
    }

    /// Answers every later request with `line` (no answer at all when absent).
    void answerWith(std::optional<std::string> line, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        std::lock_guard lock(state_->mutex);
        state_->answer = std::move(line);
        state_->delay = delay;
    }

    std::vector<std::string> requests() const {
        std::lock_guard lock(state_->mutex);
        return state_->requests;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<std::string> requests;
        std::optional<std::string> answer = std::string(R"({"ok":{}})");
        std::chrono::milliseconds delay{0};
        std::vector<SocketReply> held;
        std::vector<std::thread> late;
    };
    std::shared_ptr<State> state_;
    UnixSocketServer server_;
};

} // namespace orvia::testing
