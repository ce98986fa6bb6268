#include "orvia/HookDeadline.hpp"

#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <csignal>

namespace orvia {

namespace {

extern "C" void passThroughNow(int) {
    // Nothing has been written yet: leaving now is exactly a pass-through.
    ::_exit(0);
}

void arm(double seconds) {
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(seconds);
    timer.it_value.tv_usec = static_cast<suseconds_t>((seconds - std::floor(seconds)) * 1e6);
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

} // namespace

HookDeadline::HookDeadline() : start_(std::chrono::steady_clock::now()) {
    std::signal(SIGALRM, passThroughNow);
}

HookDeadline::~HookDeadline() { setSecondsFromStart(0); }

void HookDeadline::setSecondsFromStart(double seconds) {
    if (seconds <= 0) seconds = 0;
    if (seconds == end_) return;
    end_ = seconds;
    if (seconds == 0) return arm(0);
    double left = seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Already past: end at once rather than disarm.
    arm(left > 0.001 ? left : 0.001);
}

} // namespace orvia
