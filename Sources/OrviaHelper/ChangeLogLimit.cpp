#include "OrviaHelper/ChangeLogLimit.hpp"

namespace orvia {

bool ChangeLogLimit::admit(TimePoint now) {
    if (!windowStart_ || now - *windowStart_ >= window) {
        // Lines held back in the window that ended wait for `takeHeldBack`.
        if (heldBack_ > 0) {
            ++heldBack_;
            return false;
        }
        windowStart_ = now;
        written_ = 0;
    }
    if (written_ < freeLines) {
        ++written_;
        return true;
    }
    ++heldBack_;
    return false;
}

std::size_t ChangeLogLimit::takeHeldBack(TimePoint now) {
    if (heldBack_ == 0 || !windowStart_ || now - *windowStart_ < window) return 0;
    const std::size_t count = heldBack_;
    heldBack_ = 0;
    windowStart_.reset();
    return count;
}

} // namespace orvia
