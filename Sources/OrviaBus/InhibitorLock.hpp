#pragma once

#include <string>

namespace orvia {

/// A logind inhibitor lock in "block" mode, taken by "Orvia": the descriptor
/// logind handed out, held close-on-exec so that no child program keeps the
/// lock alive. Closing it, or the end of this process, releases the lock.
class InhibitorLock {
public:
    /// Holds nothing.
    InhibitorLock() = default;
    /// Takes over `descriptor`, which must be close-on-exec.
    explicit InhibitorLock(int descriptor) : descriptor_(descriptor) {}
    InhibitorLock(InhibitorLock&& other) noexcept;
    InhibitorLock& operator=(InhibitorLock&& other) noexcept;
    InhibitorLock(const InhibitorLock&) = delete;
    InhibitorLock& operator=(const InhibitorLock&) = delete;
    ~InhibitorLock() { release(); }

    /// Asks logind to block `what` (such as "sleep" or
    /// "handle-lid-switch") with `why` as the lock's description. No bus, a
    /// refusal or a call past its time limit gives a lock that is not held;
    /// `refusal`, when given, then receives why (logind's own words for a
    /// refusal).
    static InhibitorLock take(const std::string& what, const std::string& why, std::string* refusal = nullptr);

    bool isHeld() const { return descriptor_ >= 0; }
    void release();

private:
    int descriptor_ = -1;
};

} // namespace orvia
