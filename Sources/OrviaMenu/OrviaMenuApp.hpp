#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "OrviaMenu/PanelWindow.hpp"
#include "OrviaMenu/WindowHost.hpp"

namespace orvia {

class StatusModel;
class TrayIcon;
class TrayPresence;

/// The running application: the one status model every view reads, the
/// tray icon with its panel (or, while the desktop has no tray, the panel as
/// an ordinary window) and the windows it opens, by request of the launch,
/// of a later launch or of the views themselves. It follows the tray: when
/// one appears the panel moves beside a new icon and its window goes; when
/// the tray goes away the panel comes back as a window.
class OrviaMenuApp : public QObject {
    Q_OBJECT
public:
    OrviaMenuApp(std::unique_ptr<StatusModel> model, PanelWindow::Mode panelMode, QObject* parent = nullptr);
    ~OrviaMenuApp() override;

    StatusModel& model() { return *model_; }
    WindowHost& windows() { return windows_; }
    /// The panel window, with the menu in it (made on first use).
    PanelWindow& panel();
    /// The tray icon; none while the desktop has no tray.
    TrayIcon* tray() { return tray_.get(); }

    /// Shows what the application starts with: the tray icon, or the panel
    /// where there is no tray. With the icon, the menu behind it is made
    /// just after the icon shows, not before.
    void showAtLaunch();
    /// Into the tray (a new icon, the panel's window hidden) or out of it
    /// (the icon gone, the panel shown as a window).
    void setTrayAvailable(bool available);
    /// Moves with `presence` from now on. The first icon decides which kind
    /// of tray the application can use: Qt chooses between D-Bus and XEmbed
    /// once, for the whole process.
    void followTray(TrayPresence& presence);
    /// Opens window `id` and, a second later, prints the visible windows'
    /// lines on standard output.
    void openWindow(const std::string& id);
    /// A request handed over by a later launch: "open <id>", or "reopen",
    /// which, when nothing shows, opens the settings (or, without a tray,
    /// brings back the panel, the only way into the application then).
    void handle(const QString& message);

private:
    /// The windows show in the taskbar only when the user asked for it.
    void applyTaskbarPresence();
    void makeTray();

    enum class TrayKind { unknown, statusNotifier, xembed };

    std::unique_ptr<StatusModel> model_;
    WindowHost windows_;
    std::unique_ptr<PanelWindow> panel_;
    std::unique_ptr<TrayIcon> tray_;
    TrayKind trayKind_ = TrayKind::unknown;
};

} // namespace orvia
