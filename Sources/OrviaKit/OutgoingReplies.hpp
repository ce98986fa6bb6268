#pragma once

#include <poll.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "OrviaKit/OutgoingReply.hpp"

namespace orvia {

/// The replies the server's thread is still writing, each as fast as its
/// peer reads, none waiting for another. Each came counted in the memory of
/// replies, so none is given up here for its size.
class OutgoingReplies {
public:
    using Clock = OutgoingReply::Clock;

    /// Takes `replies` on.
    void add(std::vector<OutgoingReply> replies);
    /// Adds one entry per reply to `polled`, asking to write.
    void addTo(std::vector<pollfd>& polled) const;
    /// Writes to the replies that `poll` found ready in the entries `addTo`
    /// added at `first`; ends those done or whose peer went away.
    void update(const std::vector<pollfd>& polled, std::size_t first, Clock::time_point now);
    /// Gives up every reply whose deadline has passed.
    void closeExpired(Clock::time_point now);
    /// The nearest deadline, if any reply is waiting.
    std::optional<Clock::time_point> nextDeadline() const;
    /// Gives every reply up.
    void clear() { replies_.clear(); }

    std::size_t count() const noexcept { return replies_.size(); }

private:
    std::vector<OutgoingReply> replies_;
};

} // namespace orvia
