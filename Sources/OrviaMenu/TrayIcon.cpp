#include "OrviaMenu/TrayIcon.hpp"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QPixmap>

#include "OrviaMenu/MenuBarIcon.hpp"
#include "OrviaMenuModel/MenuHeaderText.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

TrayIcon::TrayIcon(StatusModel& model, QObject* parent) : QObject(parent), model_(model) {
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) emit clicked(tray_.geometry());
    });
    connect(&model_, &StatusModel::changed, this, &TrayIcon::update);
    update();
}

QMenu& TrayIcon::menu() {
    if (!menu_) {
        menu_ = std::make_unique<QMenu>();
        menu_->addAction(QStringLiteral("Open Orvia"), this, &TrayIcon::openRequested);
        menu_->addAction(QStringLiteral("Settings"), this, &TrayIcon::settingsRequested);
        menu_->addSeparator();
        menu_->addAction(QStringLiteral("Quit Orvia"), this, &TrayIcon::quitRequested);
        tray_.setContextMenu(menu_.get());
    }
    return *menu_;
}

void TrayIcon::update() {
    const QColor colour = QApplication::palette().color(QPalette::WindowText);
    const QString count = QString::fromStdString(model_.menuTitle());
    const QString key = QStringLiteral("%1/%2/%3").arg(static_cast<int>(model_.iconState())).arg(colour.rgba()).arg(count);
    if (key != shownKey_) {
        shownKey_ = key;
        image_ = MenuBarIcon::withBadge(MenuBarIcon::image(model_.iconState(), colour), count);
        tray_.setIcon(QIcon(QPixmap::fromImage(image_)));
    }
    // Shown as plain text by the tray; the summary holds no markup.
    tray_.setToolTip(QString::fromStdString(MenuHeaderText::subtitle(model_.daemonReachable(), model_.status())));
}

} // namespace orvia
