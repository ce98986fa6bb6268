#pragma once

#include <functional>
#include <mutex>

namespace orvia {

/// What a waiting `SocketReply` and its server share: whether the peer hung
/// up before the reply went out, and whom to tell. Safe from any thread.
class SocketHangUp {
public:
    /// `handler` is told once when the peer hangs up before the reply: on the
    /// server's thread, or at once on this thread when it already has. Never
    /// once the reply was sent or dropped.
    void onHangUp(std::function<void()> handler);
    /// The reply went out or was dropped: no hang-up is told from now on.
    void settle();
    /// The server saw the peer hang up; tells the handler unless settled.
    void peerHungUp();
    bool settled() const;

private:
    mutable std::mutex lock_;
    bool settled_ = false;
    bool hungUp_ = false;
    std::function<void()> handler_;
};

} // namespace orvia
