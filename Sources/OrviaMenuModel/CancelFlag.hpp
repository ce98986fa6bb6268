#pragma once

#include <mutex>

namespace orvia {

/// Shared between the main thread and one Telegram set-up attempt's
/// background work. Once cancelled it stays cancelled: a new attempt gets a
/// new flag.
class CancelFlag {
public:
    void cancel() {
        std::lock_guard guard(lock_);
        cancelled_ = true;
    }
    bool isCancelled() const {
        std::lock_guard guard(lock_);
        return cancelled_;
    }

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
};

} // namespace orvia
