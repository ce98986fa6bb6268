#include "OrviaDaemon/WaitingReplies.hpp"

#include <utility>

namespace orvia {

bool WaitingReplies::join(Reply& reply) {
    std::lock_guard guard(mutex_);
    if (started_) return false;
    replies_.push_back(std::move(reply));
    return true;
}

void WaitingReplies::start() {
    std::lock_guard guard(mutex_);
    started_ = true;
}

bool WaitingReplies::started() {
    std::lock_guard guard(mutex_);
    return started_;
}

void WaitingReplies::send(const ReplyLine& line) {
    std::vector<Reply> replies;
    {
        std::lock_guard guard(mutex_);
        started_ = true;
        replies = std::exchange(replies_, {});
    }
    for (auto& reply : replies) reply(line);
}

} // namespace orvia
