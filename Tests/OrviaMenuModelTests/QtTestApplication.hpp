#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QGuiApplication>

namespace orvia::testing {

/// The one application object of the test program, on the offscreen
/// platform so no display is needed. Made on first use, never destroyed.
inline void ensureApplication() {
    if (QCoreApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt wants a runtime folder; never the user's real one.
    static std::string runtime = "/tmp/orvia-qt-XXXXXX";
    if (::mkdtemp(runtime.data())) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    static int argc = 1;
    static char name[] = "OrviaMenuModelTests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

/// Runs the event loop until `done` holds or the time runs out; says which.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

/// Runs the event loop for a while, for checking that something does not happen.
inline void spin(std::chrono::milliseconds duration) {
    waitUntil([] { return false; }, duration);
}

} // namespace orvia::testing
