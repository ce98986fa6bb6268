#pragma once

#include <cerrno>
#include <chrono>

namespace orvia {

/// What is left of a socket's own time-out (SO_RCVTIMEO or SO_SNDTIMEO) for
/// one call that a signal interrupted. Puts the full time-out back when it
/// goes, keeping errno.
class TimeoutRemainder {
public:
    TimeoutRemainder(int fd, int option, std::chrono::steady_clock::time_point start) noexcept;
    ~TimeoutRemainder();
    TimeoutRemainder(const TimeoutRemainder&) = delete;
    TimeoutRemainder& operator=(const TimeoutRemainder&) = delete;

    /// Cuts the socket's time-out to what is left since `start`; false when
    /// nothing is. A socket without a time-out always has time left.
    bool shorten() noexcept;

private:
    int fd_;
    int option_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::microseconds full_{0};
    bool shortened_ = false;
};

/// Makes one blocking call on the socket `fd`, bounded by the socket's own
/// time-out `option` (SO_RCVTIMEO or SO_SNDTIMEO). Linux never restarts such
/// a call after a signal: a stop and continue (an agent paused, or Ctrl-Z
/// and fg) or a handler makes it fail with EINTR. It is then made again with
/// what is left of its time-out, never more; with nothing left it fails as a
/// time-out does (EAGAIN). `call` returns a negative number and sets errno
/// when it fails.
template <class Call>
auto resumingCall(int fd, int option, Call&& call) -> decltype(call()) {
    const auto start = std::chrono::steady_clock::now();
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
    TimeoutRemainder remainder(fd, option, start);
    while (remainder.shorten()) {
        result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
    errno = EAGAIN;
    return -1;
}

} // namespace orvia
