#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

class QDBusServiceWatcher;

namespace orvia {

/// Whether the desktop has a tray for the application's icon, followed after
/// start-up: a StatusNotifierItem host on the session bus (the service
/// org.kde.StatusNotifierWatcher with a host registered) and an XEmbed tray on
/// the X screen (the owner of the selection _NET_SYSTEM_TRAY_S<screen>).
/// Desktops start their panel, and so their tray, after the applications of
/// the session, and a panel can be restarted at any time.
///
/// It asks on its own, never through `QSystemTrayIcon`: Qt decides once per
/// process, at its first look, whether icons go over D-Bus, so looking before
/// a StatusNotifierItem host is there would keep the icon out of it for good.
class TrayPresence : public QObject {
    Q_OBJECT
public:
    /// Looks once, at once, and then follows both kinds of tray.
    explicit TrayPresence(QObject* parent = nullptr);
    ~TrayPresence() override;

    bool statusNotifierHost() const { return statusNotifierHost_; }
    bool xembedTray() const { return xembedTray_; }

signals:
    /// Either kind of tray came or went.
    void changed();

private slots:
    void askAgain();

private:
    /// Asks the watcher whether a host is registered: blocking at start-up,
    /// where the answer decides what shows first, else in the background.
    void askWatcher(bool wait);
    void setStatusNotifierHost(bool present);
    void checkXEmbed();

    QDBusConnection bus_;
    QDBusServiceWatcher* watcher_ = nullptr;
    bool statusNotifierHost_ = false;
    /// Answers to older questions than the last are dropped.
    quint64 asked_ = 0;

    bool xembedTray_ = false;
    QTimer xembedPoll_;
    void* xcb_ = nullptr;
    quint32 xembedSelection_ = 0;
};

} // namespace orvia
