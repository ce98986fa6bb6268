#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>

#include "OrviaFiles/FileDescriptor.hpp"
#include "OrviaKit/ReplyLine.hpp"
#include "OrviaKit/ReplyMemory.hpp"

namespace orvia {

/// How long a reply line may take to reach its peer. Any reply gets `grace`,
/// and a long one as much more as a reader taking `floorBytesPerSecond`
/// needs: a 4 MiB status 26 s in all, a 64 MiB report about 4.5 minutes. A
/// peer that leaves its connection no room to write for `stall` is given up
/// sooner (the room comes back once it took about three quarters of what
/// the connection buffers, some 150 KiB).
struct ReplyWriteLimits {
    std::chrono::milliseconds stall{10'000};
    std::chrono::milliseconds grace{10'000};
    std::size_t floorBytesPerSecond = 256 * 1024;
};

/// A reply line on its way out of a non-blocking connection it owns. When
/// it is done, given up or destroyed, the connection is shut down and
/// closed, so its peer sees the end even while the server still watches a
/// duplicate of it.
class OutgoingReply {
public:
    using Clock = std::chrono::steady_clock;

    enum class Progress {
        waiting, ///< the peer has not taken all of it yet
        done,    ///< every byte was taken
        failed,  ///< the peer went away or the write failed
    };

    OutgoingReply(FileDescriptor connection, ReplyLine line, const ReplyWriteLimits& limits, Clock::time_point now);
    OutgoingReply(OutgoingReply&& other) noexcept = default;
    OutgoingReply& operator=(OutgoingReply&& other) noexcept;
    ~OutgoingReply() { end(); }

    /// Writes what the connection takes now, without waiting.
    Progress writeSome(Clock::time_point now);

    int fd() const noexcept { return connection_.get(); }
    /// The line, shared with whatever else sends it.
    const ReplyLine& line() const noexcept { return line_; }
    /// Counts a line no one counts yet, until the reply ends.
    void count(ReplyMemory::Hold hold) { hold_ = std::move(hold); }
    /// When the reply is given up unless done by then.
    Clock::time_point deadline() const noexcept { return std::min(stalledAt_, overallDeadline_); }

private:
    void end() noexcept;

    FileDescriptor connection_;
    ReplyLine line_;
    ReplyMemory::Hold hold_;
    std::size_t written_ = 0;
    std::chrono::milliseconds stall_;
    Clock::time_point stalledAt_;
    Clock::time_point overallDeadline_;
};

} // namespace orvia
