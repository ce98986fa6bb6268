#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "TestSupport/Eventually.hpp"

namespace orvia::testing {

/// The one widget application of the test program, on the offscreen
/// platform so no display is needed. Made on first use, never destroyed.
inline void ensureWidgetApplication() {
    if (QCoreApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt wants a runtime folder; never the user's real one.
    static std::string runtime = "/tmp/orvia-qt-XXXXXX";
    if (::mkdtemp(runtime.data())) {
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // Gone with the test program, whose application is never destroyed.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(runtime, ignored);
        });
    }
    // The tray icon looks for a tray on the session bus: never the user's.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime + "/no-bus").c_str(), 1);
    static int argc = 1;
    static char name[] = "OrviaMenuTests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

/// A base listed before a fixture that would make a plain application, so
/// the widget application is made first.
struct WidgetApplicationFirst {
    WidgetApplicationFirst() { ensureWidgetApplication(); }
};

/// Whether `window` became the active window within the shared deadline.
inline bool waitForActive(QWidget* window) { return QTest::qWaitForWindowActive(window, int(patience.count())); }

/// Whether `window` was shown on the screen within the shared deadline.
inline bool waitForExposed(QWidget* window) { return QTest::qWaitForWindowExposed(window, int(patience.count())); }

} // namespace orvia::testing
