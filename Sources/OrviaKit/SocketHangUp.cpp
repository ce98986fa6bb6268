#include "OrviaKit/SocketHangUp.hpp"

#include <utility>

namespace orvia {

void SocketHangUp::onHangUp(std::function<void()> handler) {
    {
        std::lock_guard guard(lock_);
        if (!hungUp_) {
            if (!settled_) handler_ = std::move(handler);
            return;
        }
    }
    if (handler) handler();
}

void SocketHangUp::settle() {
    std::function<void()> dropped;
    std::lock_guard guard(lock_);
    settled_ = true;
    // Whatever the handler holds goes with the reply, not with the server's watch.
    dropped = std::exchange(handler_, nullptr);
}

void SocketHangUp::peerHungUp() {
    std::function<void()> handler;
    {
        std::lock_guard guard(lock_);
        if (settled_) return;
        settled_ = true;
        hungUp_ = true;
        handler = std::exchange(handler_, nullptr);
    }
    if (handler) handler();
}

bool SocketHangUp::settled() const {
    std::lock_guard guard(lock_);
    return settled_;
}

} // namespace orvia
