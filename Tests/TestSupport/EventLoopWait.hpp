#pragma once

#include <chrono>
#include <functional>

#include <QCoreApplication>

#include "TestSupport/Eventually.hpp"

namespace orvia::testing {

/// `eventually` for code that needs the Qt event loop: runs it until `done`
/// holds or `limit` passes; says which.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = patience) {
    return eventually(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return done();
        },
        limit, std::chrono::milliseconds(2));
}

/// Runs the event loop for a short while, for checking that something does
/// not happen; call it only once the expected state was seen.
inline void spin(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    waitUntil([&] { return std::chrono::steady_clock::now() >= end; }, duration + std::chrono::milliseconds(100));
}

} // namespace orvia::testing
