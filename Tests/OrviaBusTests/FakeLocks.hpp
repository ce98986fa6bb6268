#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "OrviaBus/IdleSleepAssertion.hpp"

namespace orvia::testing {

/// Stands in for logind's inhibitor: each lock handed out is one end of a
/// pipe, so a test sees when the holder closes it. Records every kind and
/// name asked for; refuses while `refuse` is set.
class FakeLocks {
public:
    FakeLocks() = default;
    FakeLocks(const FakeLocks&) = delete;
    FakeLocks& operator=(const FakeLocks&) = delete;
    ~FakeLocks() {
        for (int end : state_->readEnds) ::close(end);
    }

    IdleSleepAssertion::Take take() {
        return [state = state_](const std::string& what, const std::string& name) {
            state->heldAtTakes.push_back(heldNow(*state));
            state->kinds.push_back(what);
            state->names.push_back(name);
            int ends[2];
            if (state->refuse || ::pipe2(ends, O_CLOEXEC) != 0) return InhibitorLock();
            state->readEnds.push_back(ends[0]);
            return InhibitorLock(ends[1]);
        };
    }

    void refuse(bool on) { state_->refuse = on; }
    const std::vector<std::string>& names() const { return state_->names; }
    const std::vector<std::string>& kinds() const { return state_->kinds; }
    /// How many handed-out locks are still held by someone.
    int held() const { return heldNow(*state_); }
    /// How many were held as each lock was asked for.
    const std::vector<int>& heldAtTakes() const { return state_->heldAtTakes; }

private:
    struct State {
        bool refuse = false;
        std::vector<std::string> kinds;
        std::vector<std::string> names;
        std::vector<int> readEnds;
        std::vector<int> heldAtTakes;
    };

    static int heldNow(const State& state) {
        int count = 0;
        for (int end : state.readEnds) {
            pollfd wanted{end, POLLIN, 0};
            if (::poll(&wanted, 1, 0) == 0) ++count;
        }
        return count;
    }
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace orvia::testing
