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

/// The running application: the one status model every view reads, the
/// tray icon with its panel (or, on a desktop without a tray, the panel as
/// an ordinary window) and the windows it opens, by request of the launch,
/// of a later launch or of the views themselves.
class OrviaMenuApp : public QObject {
    Q_OBJECT
public:
    OrviaMenuApp(std::unique_ptr<StatusModel> model, PanelWindow::Mode panelMode, QObject* parent = nullptr);
    ~OrviaMenuApp() override;

    StatusModel& model() { return *model_; }
    WindowHost& windows() { return windows_; }
    PanelWindow& panel() { return *panel_; }
    /// The tray icon; none on a desktop without a tray.
    TrayIcon* tray() { return tray_.get(); }

    /// Shows what the application starts with: the tray icon, or the panel
    /// where there is no tray.
    void showAtLaunch();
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

    std::unique_ptr<StatusModel> model_;
    WindowHost windows_;
    std::unique_ptr<PanelWindow> panel_;
    std::unique_ptr<TrayIcon> tray_;
};

} // namespace orvia
