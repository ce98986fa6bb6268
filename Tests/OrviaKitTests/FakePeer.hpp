#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OrviaKit/UnixSocketServer.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"

namespace orvia::testing {

/// A real socket server standing in for the service or the helper: it
/// records every request line and answers with `reply` of the line, or keeps
/// the connection open unanswered when that gives nothing.
class FakePeer {
public:
    using Answer = std::function<std::optional<std::string>(const std::string& line)>;

    explicit FakePeer(Answer answer) : server_(path_, 0600, handler(state_, std::move(answer))) { server_.start(); }
    /// Answers every request with the same line.
    explicit FakePeer(std::string reply)
        : FakePeer([reply = std::move(reply)](const std::string&) { return std::optional(reply); }) {}
    /// Never answers.
    static Answer silent() {
        return [](const std::string&) { return std::optional<std::string>(); };
    }

    ~FakePeer() { server_.stop(); }

    const std::string& path() const { return path_; }

    std::vector<std::string> lines() const {
        std::lock_guard lock(state_->mutex);
        return state_->lines;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<std::string> lines;
        std::vector<SocketReply> unanswered;
    };

    static UnixSocketServer::Handler handler(std::shared_ptr<State> state, Answer answer) {
        return [state, answer = std::move(answer)](std::string line, uint32_t, SocketReply reply) {
            auto text = answer(line);
            std::lock_guard lock(state->mutex);
            state->lines.push_back(line);
            if (text)
                reply.send(*text);
            else
                state->unanswered.push_back(std::move(reply));
        };
    }

    TemporaryDirectory directory_;
    std::string path_ = (directory_.path() / "peer.sock").string();
    std::shared_ptr<State> state_ = std::make_shared<State>();
    UnixSocketServer server_;
};

} // namespace orvia::testing
