#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <QCoreApplication>
#include <QGuiApplication>

#include "TestSupport/EventLoopWait.hpp"

namespace orvia::testing {

/// The one application object of the test program, on the offscreen
/// platform so no display is needed. Made on first use, never destroyed.
inline void ensureApplication() {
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
    static int argc = 1;
    static char name[] = "OrviaMenuModelTests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

} // namespace orvia::testing
