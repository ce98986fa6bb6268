#include "OrviaKit/OutgoingReplies.hpp"

#include <iterator>

namespace orvia {

void OutgoingReplies::add(std::vector<OutgoingReply> replies) {
    if (replies.empty()) return;
    replies_.insert(replies_.end(), std::make_move_iterator(replies.begin()), std::make_move_iterator(replies.end()));
}

void OutgoingReplies::addTo(std::vector<pollfd>& polled) const {
    for (const auto& reply : replies_) polled.push_back({reply.fd(), POLLOUT, 0});
}

void OutgoingReplies::update(const std::vector<pollfd>& polled, std::size_t first, Clock::time_point now) {
    std::size_t index = 0;
    std::erase_if(replies_, [&](OutgoingReply& reply) {
        const std::size_t at = first + index++;
        if (at >= polled.size() || polled[at].revents == 0) return false;
        // A peer that hung up may still show POLLOUT; the write then fails.
        return reply.writeSome(now) != OutgoingReply::Progress::waiting;
    });
}

void OutgoingReplies::closeExpired(Clock::time_point now) {
    std::erase_if(replies_, [now](const OutgoingReply& reply) { return reply.deadline() <= now; });
}

std::optional<OutgoingReplies::Clock::time_point> OutgoingReplies::nextDeadline() const {
    std::optional<Clock::time_point> nearest;
    for (const auto& reply : replies_)
        if (!nearest || reply.deadline() < *nearest) nearest = reply.deadline();
    return nearest;
}

} // namespace orvia
