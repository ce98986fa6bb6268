#include "OrviaKit/TimeoutRemainder.hpp"

#include <sys/socket.h>
#include <sys/time.h>

namespace orvia {

namespace {

timeval timevalOf(std::chrono::microseconds span) {
    timeval record{};
    record.tv_sec = static_cast<time_t>(span.count() / 1'000'000);
    record.tv_usec = static_cast<suseconds_t>(span.count() % 1'000'000);
    return record;
}

} // namespace

TimeoutRemainder::TimeoutRemainder(int fd, int option, std::chrono::steady_clock::time_point start) noexcept
    : fd_(fd), option_(option), start_(start) {
    timeval record{};
    socklen_t length = sizeof record;
    if (::getsockopt(fd, SOL_SOCKET, option, &record, &length) == 0)
        full_ = std::chrono::seconds(record.tv_sec) + std::chrono::microseconds(record.tv_usec);
}

TimeoutRemainder::~TimeoutRemainder() {
    if (!shortened_) return;
    int saved = errno;
    timeval record = timevalOf(full_);
    ::setsockopt(fd_, SOL_SOCKET, option_, &record, sizeof record);
    errno = saved;
}

bool TimeoutRemainder::shorten() noexcept {
    if (full_.count() <= 0) return true; // no time-out: the call may wait for ever
    auto left = full_ - std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
    // A zero time-out would mean none at all.
    if (left.count() <= 0) return false;
    timeval record = timevalOf(left);
    shortened_ = ::setsockopt(fd_, SOL_SOCKET, option_, &record, sizeof record) == 0 || shortened_;
    return true;
}

} // namespace orvia
