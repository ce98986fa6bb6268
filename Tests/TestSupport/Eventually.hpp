#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orvia::testing {

/// How long a test waits for something that should happen at once. Generous
/// on purpose: a busy two-core machine can take many times the quiet time.
inline constexpr std::chrono::milliseconds patience{std::chrono::seconds(30)};

/// Polls `condition` until it holds or `limit` passes; says whether it held.
/// The only way a test waits for another process or thread: never a bare
/// sleep standing in for "it has happened".
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = patience,
                       std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace orvia::testing
