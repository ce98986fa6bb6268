#include "OrviaKit/ReplyHandOff.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "OrviaKit/SocketError.hpp"

namespace orvia {

ReplyHandOff::ReplyHandOff(ReplyWriteLimits limits, std::shared_ptr<ReplyMemory> memory)
    : limits_(limits), memory_(std::move(memory)), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wake_.get() < 0) throw SocketError::system("eventfd", errno);
}

void ReplyHandOff::hand(OutgoingReply reply) {
    {
        std::lock_guard guard(lock_);
        if (closed_) return; // `reply` ends here
        handed_.push_back(std::move(reply));
    }
    const uint64_t one = 1;
    // Fails only when the counter is already far from zero: it is readable then.
    [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
}

std::vector<OutgoingReply> ReplyHandOff::take() {
    uint64_t count = 0;
    [[maybe_unused]] auto read = ::read(wake_.get(), &count, sizeof count);
    std::lock_guard guard(lock_);
    return std::exchange(handed_, {});
}

void ReplyHandOff::close() {
    std::vector<OutgoingReply> dropped;
    std::lock_guard guard(lock_);
    closed_ = true;
    dropped = std::exchange(handed_, {});
}

} // namespace orvia
