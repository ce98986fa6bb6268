#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaKit/OutgoingReply.hpp"
#include "OrviaKit/ReplyMemory.hpp"

namespace orvia {

/// Where a reply that its peer could not take at once is handed to the
/// server's thread, which writes the rest as the peer reads. Safe from any
/// thread; handing never waits for the peer or for the server's thread.
class ReplyHandOff {
public:
    /// `memory` counts what the replies handed hold. Throws `SocketError`
    /// when no descriptor is left for its wake-up.
    ReplyHandOff(ReplyWriteLimits limits, std::shared_ptr<ReplyMemory> memory);

    const ReplyWriteLimits& limits() const noexcept { return limits_; }
    ReplyMemory& memory() const noexcept { return *memory_; }

    /// Queues `reply` for the server's thread and wakes it. Once closed, the
    /// reply is given up at once.
    void hand(OutgoingReply reply);
    /// On the server's thread: the replies handed since the last call.
    std::vector<OutgoingReply> take();
    /// Readable while replies wait to be taken.
    int wakeFd() const noexcept { return wake_.get(); }
    /// The server's thread ends: replies waiting and any handed later are given up.
    void close();

private:
    const ReplyWriteLimits limits_;
    const std::shared_ptr<ReplyMemory> memory_;
    FileDescriptor wake_;
    std::mutex lock_;
    bool closed_ = false;
    std::vector<OutgoingReply> handed_;
};

} // namespace orvia
