#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "OrviaKit/ReplyLine.hpp"

namespace orvia {

/// The requests waiting for one reply that is still to be built, such as a
/// status or a report: every request that comes before the build starts
/// shares what it builds. Safe from any thread.
class WaitingReplies {
public:
    using Reply = std::function<void(ReplyLine line)>;

    /// Takes `reply` on; false, leaving it, once the build has started: the
    /// caller needs another.
    bool join(Reply& reply);
    /// The build starts: no request joins any more.
    void start();
    bool started();
    /// Sends `line` to every request that joined.
    void send(const ReplyLine& line);

private:
    std::mutex mutex_;
    bool started_ = false;
    std::vector<Reply> replies_;
};

} // namespace orvia
