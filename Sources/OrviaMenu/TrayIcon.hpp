#pragma once

#include <QImage>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

namespace orvia {

class StatusModel;

/// The application's item in the system tray: the cup of the model's icon
/// state with the running count as a badge, the summary line as tooltip,
/// and a menu for the settings and for quitting. Redrawn only when what it
/// shows changes, not on every poll.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(StatusModel& model, QObject* parent = nullptr);

    /// The image shown now.
    const QImage& image() const { return image_; }
    QString toolTip() const { return tray_.toolTip(); }
    QSystemTrayIcon& tray() { return tray_; }

signals:
    void settingsRequested();
    void quitRequested();

private:
    void update();

    StatusModel& model_;
    QSystemTrayIcon tray_;
    QMenu menu_;
    QImage image_;
    QString shownKey_;
};

} // namespace orvia
