#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QThreadPool>
#include <QTimer>

#include "OrviaCore/LocalTimeFormat.hpp"
#include "OrviaMenu/AppIcon.hpp"
#include "OrviaMenu/AppPalette.hpp"
#include "OrviaMenu/BundledBinaries.hpp"
#include "OrviaMenu/LaunchOptions.hpp"
#include "OrviaMenu/OrviaMenuApp.hpp"
#include "OrviaKit/ConfigStore.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaMenu/SingleInstance.hpp"
#include "OrviaMenu/Snapshots.hpp"
#include "OrviaMenu/TrayPresence.hpp"
#include "OrviaMenuModel/StatusModel.hpp"
#include "OrviaMenuModel/StatusModelDependencies.hpp"

namespace {
constexpr int delayedOpenMs = 500;
}

int main(int argc, char** argv) {
    using namespace orvia;
    const LaunchOptions options = LaunchOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
        std::cout << LaunchOptions::usage() << std::flush;
        return 0;
    }
    // Times follow the user's time locale, as `orvia report` writes them,
    // not the language of messages that ICU would take by default.
    LocalTimeFormat::useTimeLocale(LocalTimeFormat::timeLocaleSetting());

    if (options.renderIcon) {
        // Offscreen: the icon set is made at build time, with no display.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication application(argc, argv);
        try {
            AppIcon::renderIconSet(*options.renderIcon);
        } catch (const std::exception& error) {
            std::cout << "icon: " << error.what() << std::endl;
            return 1;
        }
        return 0;
    }
    if (options.snapshot) {
        // Drawn offscreen: no window appears and no display is needed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        return Snapshots::render(*options.snapshot, std::chrono::system_clock::now(), std::cout, std::cerr);
    }

    // Qt aborts without a display; say so in one line instead.
    if (!LaunchOptions::displayNamed(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                                     std::getenv("WAYLAND_DISPLAY"))) {
        std::cerr << "OrviaMenu: no display to show the tray icon or its window on (DISPLAY and "
                     "WAYLAND_DISPLAY are not set)"
                  << std::endl;
        return 1;
    }

    // Settings, the bot token and the service's records are kept only in
    // folders that are the user's own; the application refuses others at once
    // rather than at its first save.
    try {
        const auto dirs = OrviaPaths::UserDirs::current();
        const auto config = OrviaPaths::config(dirs);
        OrviaPaths::supportDir(dirs);
        // A refused file stays as it is: the settings show the defaults and
        // are not saved over it.
        if (auto loaded = ConfigStore::loadExplained(config); loaded.refusal)
            std::cerr << "OrviaMenu: " << *loaded.problem << std::endl;
    } catch (const OrviaPaths::UntrustedFolderError& error) {
        std::cerr << "OrviaMenu: " << error.what() << std::endl;
        return 1;
    }

    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Orvia"));
    application.setOrganizationName(QStringLiteral("Orvia"));
    // The application lives in the tray (or, without one, comes back on the
    // next launch): closing its last window does not end it.
    application.setQuitOnLastWindowClosed(false);

    SingleInstance instance(SingleInstance::defaultSocketPath());
    if (instance.handOver(options.open ? QString::fromStdString("open " + *options.open) : QStringLiteral("reopen")))
        return 0;
    if (!instance.listen()) std::cerr << "OrviaMenu: could not listen for later launches" << std::endl;

    AppPalette::apply(AppPalette::desktopScheme());
    // Without a tray on the desktop the panel is the application's window,
    // until a tray appears.
    TrayPresence trayPresence;
    const auto panelMode = trayPresence.statusNotifierHost() || trayPresence.xembedTray()
                               ? PanelWindow::Mode::anchored
                               : PanelWindow::Mode::ordinary;
    OrviaMenuApp app(std::make_unique<StatusModel>(StatusModelDependencies::live()), panelMode);
    QObject::connect(&instance, &SingleInstance::messageReceived, &app, &OrviaMenuApp::handle);

    // The icon first: until it shows, the user cannot tell the application
    // started. The shipped programs are brought up to date after it, off the
    // main thread, since a changed one means copying megabytes and restarting
    // the service.
    app.showAtLaunch();
    app.followTray(trayPresence);
    app.model().start();
    QThreadPool::globalInstance()->start([] { BundledBinaries::sync(); });

    if (options.open) {
        const std::string id = *options.open;
        QTimer::singleShot(delayedOpenMs, &app, [&app, id] { app.openWindow(id); });
    }
    return application.exec();
}
