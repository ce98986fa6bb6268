#include "OrviaMenu/OrviaMenuApp.hpp"

#include <cstdio>
#include <iostream>

#include <QTimer>

#include "OrviaMenu/SettingsWindow.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

namespace {
constexpr int windowListDelayMs = 1000;
}

OrviaMenuApp::OrviaMenuApp(std::unique_ptr<StatusModel> model, QObject* parent)
    : QObject(parent), model_(std::move(model)) {
    windows_.setContent("settings", [this] { return new SettingsWindow(*model_, SettingsEnvironment::live()); });
}

OrviaMenuApp::~OrviaMenuApp() = default;

void OrviaMenuApp::openWindow(const std::string& id) {
    if (!windows_.open(id)) {
        std::cerr << "OrviaMenu: no window named " << id << std::endl;
        return;
    }
    QTimer::singleShot(windowListDelayMs, this, [] {
        std::cout << WindowHost::visibleWindowLines() << std::flush;
    });
}

void OrviaMenuApp::handle(const QString& message) {
    if (message.startsWith(QStringLiteral("open "))) {
        openWindow(message.mid(5).toStdString());
    } else if (message == QStringLiteral("reopen")) {
        if (!windows_.anyVisible()) openWindow("settings");
    }
}

} // namespace orvia
