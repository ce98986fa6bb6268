#include "OrviaMenu/OrviaMenuApp.hpp"

#include <cstdio>
#include <iostream>

#include <QApplication>
#include <QTimer>

#include "OrviaMenu/MenuPanel.hpp"
#include "OrviaMenu/ReportWindow.hpp"
#include "OrviaMenu/SettingsWindow.hpp"
#include "OrviaMenu/TrayIcon.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

namespace {

constexpr int windowListDelayMs = 1000;

} // namespace

OrviaMenuApp::OrviaMenuApp(std::unique_ptr<StatusModel> model, PanelWindow::Mode panelMode, QObject* parent)
    : QObject(parent), model_(std::move(model)), panel_(std::make_unique<PanelWindow>(panelMode)) {
    windows_.setContent("settings", [this] { return new SettingsWindow(*model_, SettingsEnvironment::live()); });
    windows_.setContent("report", [this] { return new ReportWindow(*model_); });
    MenuPanelActions actions;
    actions.openWindow = [this](const std::string& id) { windows_.open(id); };
    panel_->setContent(new MenuPanel(*model_, std::move(actions)));
    if (panelMode == PanelWindow::Mode::anchored) {
        tray_ = std::make_unique<TrayIcon>(*model_);
        PanelWindow* panel = panel_.get();
        TrayIcon* tray = tray_.get();
        connect(tray, &TrayIcon::clicked, panel, &PanelWindow::toggle);
        connect(tray, &TrayIcon::openRequested, panel, [panel, tray] { panel->showAt(tray->tray().geometry()); });
        connect(tray, &TrayIcon::settingsRequested, this, [this] { windows_.open("settings"); });
        connect(tray, &TrayIcon::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    connect(model_.get(), &StatusModel::changed, this, &OrviaMenuApp::applyTaskbarPresence);
    applyTaskbarPresence();
}

OrviaMenuApp::~OrviaMenuApp() = default;

void OrviaMenuApp::showAtLaunch() {
    if (tray_)
        tray_->tray().show();
    else
        panel_->showAt(QRect());
}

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
        if (windows_.anyVisible() || panel_->isVisible()) return;
        if (panel_->mode() == PanelWindow::Mode::ordinary)
            panel_->showAt(QRect());
        else
            openWindow("settings");
    }
}

void OrviaMenuApp::applyTaskbarPresence() {
    windows_.setShowInTaskbar(model_->showInDock());
}

} // namespace orvia
