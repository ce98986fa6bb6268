#include "OrviaMenu/OrviaMenuApp.hpp"

#include <cstdio>
#include <iostream>

#include <QApplication>
#include <QTimer>

#include "OrviaMenu/MenuPanel.hpp"
#include "OrviaMenu/ReportWindow.hpp"
#include "OrviaMenu/SettingsWindow.hpp"
#include "OrviaMenu/TrayIcon.hpp"
#include "OrviaMenu/TrayPresence.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

namespace {

constexpr int windowListDelayMs = 1000;

} // namespace

OrviaMenuApp::OrviaMenuApp(std::unique_ptr<StatusModel> model, PanelWindow::Mode panelMode, QObject* parent)
    : QObject(parent), model_(std::move(model)), panel_(std::make_unique<PanelWindow>(panelMode)) {
    windows_.setContent("settings", [this] { return new SettingsWindow(*model_, SettingsEnvironment::live()); });
    windows_.setContent("report", [this] { return new ReportWindow(*model_); });
    if (panelMode == PanelWindow::Mode::anchored) makeTray();
    connect(model_.get(), &StatusModel::changed, this, &OrviaMenuApp::applyTaskbarPresence);
    applyTaskbarPresence();
}

OrviaMenuApp::~OrviaMenuApp() = default;

PanelWindow& OrviaMenuApp::panel() {
    if (!panel_->content()) {
        MenuPanelActions actions;
        actions.openWindow = [this](const std::string& id) { windows_.open(id); };
        panel_->setContent(new MenuPanel(*model_, std::move(actions)));
    }
    return *panel_;
}

void OrviaMenuApp::makeTray() {
    tray_ = std::make_unique<TrayIcon>(*model_);
    TrayIcon* tray = tray_.get();
    connect(tray, &TrayIcon::clicked, this, [this](QRect anchor) { panel().toggle(anchor); });
    connect(tray, &TrayIcon::openRequested, this, [this, tray] { panel().showAt(tray->tray().geometry()); });
    connect(tray, &TrayIcon::settingsRequested, this, [this] { windows_.open("settings"); });
    connect(tray, &TrayIcon::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void OrviaMenuApp::showAtLaunch() {
    if (tray_) {
        tray_->tray().show();
        // The menus' widgets, fonts and symbols wait until the icon is up.
        QTimer::singleShot(0, this, [this] {
            if (tray_) tray_->menu();
            panel();
        });
    } else {
        panel().showAt(QRect());
    }
}

void OrviaMenuApp::setTrayAvailable(bool available) {
    if (available == (tray_ != nullptr)) return;
    if (available) {
        makeTray();
        panel_->setMode(PanelWindow::Mode::anchored);
        tray_->menu();
        tray_->tray().show();
    } else {
        tray_.reset();
        panel_->setMode(PanelWindow::Mode::ordinary);
        panel().showAt(QRect());
    }
}

void OrviaMenuApp::followTray(TrayPresence& presence) {
    const auto follow = [this, &presence] {
        // Qt makes every icon of the process for the kind of tray it saw
        // first: the first icon's tray is the only one the application can use.
        const auto noteKind = [this, &presence] {
            if (trayKind_ == TrayKind::unknown && tray_)
                trayKind_ = presence.statusNotifierHost() ? TrayKind::statusNotifier : TrayKind::xembed;
        };
        noteKind();
        switch (trayKind_) {
        case TrayKind::statusNotifier: setTrayAvailable(presence.statusNotifierHost()); break;
        case TrayKind::xembed: setTrayAvailable(presence.xembedTray()); break;
        case TrayKind::unknown: setTrayAvailable(presence.statusNotifierHost() || presence.xembedTray()); break;
        }
        noteKind();
    };
    connect(&presence, &TrayPresence::changed, this, follow);
    follow();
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
            panel().showAt(QRect());
        else
            openWindow("settings");
    }
}

void OrviaMenuApp::applyTaskbarPresence() {
    windows_.setShowInTaskbar(model_->showInDock());
}

} // namespace orvia
