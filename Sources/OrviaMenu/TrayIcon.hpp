#pragma once

#include <memory>

#include <QImage>
#include <QMenu>
#include <QObject>
#include <QRect>
#include <QSystemTrayIcon>

namespace orvia {

class StatusModel;

/// The application's item in the system tray: the cup of the model's icon
/// state with the running count as a badge, the summary line as tooltip,
/// and a menu to open the panel or the settings and to quit. A click on the
/// icon asks for the panel. Redrawn only when what it shows changes, not on
/// every poll.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(StatusModel& model, QObject* parent = nullptr);

    /// The image shown now.
    const QImage& image() const { return image_; }
    QString toolTip() const { return tray_.toolTip(); }
    QSystemTrayIcon& tray() { return tray_; }
    /// The icon's menu, made and handed to the tray on first use: the
    /// application asks for it just after the icon shows, so making it does
    /// not hold the icon back.
    QMenu& menu();

signals:
    /// A click on the icon; `anchor` is where the icon is on the screen,
    /// empty when the tray does not say.
    void clicked(QRect anchor);
    void openRequested();
    void settingsRequested();
    void quitRequested();

private:
    void update();

    StatusModel& model_;
    QSystemTrayIcon tray_;
    std::unique_ptr<QMenu> menu_;
    QImage image_;
    QString shownKey_;
};

} // namespace orvia
