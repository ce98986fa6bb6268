#include "OrviaKit/OutgoingReply.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "OrviaKit/UnixSocketIO.hpp"

namespace orvia {

OutgoingReply::OutgoingReply(FileDescriptor connection, ReplyLine line, const ReplyWriteLimits& limits,
                             Clock::time_point now)
    : connection_(std::move(connection)), line_(std::move(line)), stall_(limits.stall), stalledAt_(now + limits.stall) {
    const auto forTheRate = std::chrono::duration<double>(static_cast<double>(line_.size()) /
                                                          static_cast<double>(limits.floorBytesPerSecond));
    overallDeadline_ = now + limits.grace + std::chrono::ceil<std::chrono::milliseconds>(forTheRate);
}

OutgoingReply& OutgoingReply::operator=(OutgoingReply&& other) noexcept {
    if (this != &other) {
        end();
        connection_ = std::move(other.connection_);
        line_ = std::move(other.line_);
        hold_ = std::move(other.hold_);
        written_ = other.written_;
        stall_ = other.stall_;
        stalledAt_ = other.stalledAt_;
        overallDeadline_ = other.overallDeadline_;
    }
    return *this;
}

OutgoingReply::Progress OutgoingReply::writeSome(Clock::time_point now) {
    if (connection_.get() < 0) return Progress::failed;
    bool took = false;
    const std::string_view bytes = line_.bytes();
    while (written_ < bytes.size()) {
        const ssize_t count =
            ::send(connection_.get(), bytes.data() + written_, bytes.size() - written_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            written_ += static_cast<std::size_t>(count);
            took = true;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return Progress::failed;
    }
    if (written_ == bytes.size()) return Progress::done;
    if (took) stalledAt_ = now + stall_;
    return Progress::waiting;
}

void OutgoingReply::end() noexcept {
    UnixSocketIO::shutDownAndClose(connection_);
    hold_ = {};
}

} // namespace orvia
