#pragma once

#include <chrono>

namespace orvia {

/// Ends the hook process as a pass-through (no output, status 0) once a
/// number of seconds have passed since it was made. The socket time-outs
/// bound each single read and write only, so a reply that trickles in, or an
/// agent that never closes our standard input, could otherwise keep the
/// agent waiting past its own hook time-out. Disarmed when it goes away.
class HookDeadline {
public:
    HookDeadline();
    ~HookDeadline();
    HookDeadline(const HookDeadline&) = delete;
    HookDeadline& operator=(const HookDeadline&) = delete;

    /// Moves the end to `seconds` after the start; 0 disarms. Disarm before
    /// writing the agent's answer, which must go out whole or not at all.
    void setSecondsFromStart(double seconds);

private:
    std::chrono::steady_clock::time_point start_;
    /// The armed end in seconds from the start; 0 when disarmed. Setting the
    /// same end again costs no system call.
    double end_ = 0;
};

} // namespace orvia
