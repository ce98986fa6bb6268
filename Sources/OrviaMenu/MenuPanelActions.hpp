#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <QString>

#include "OrviaCore/ISODate.hpp"

namespace orvia {

/// What the menu panel does outside itself. Opening a window belongs to the
/// application that hosts the panel (none set: nothing opens); the rest
/// default to the application's and the desktop's own facilities and are
/// replaced in tests.
struct MenuPanelActions {
    /// Opens the window "report" or "settings" and brings it to the front.
    std::function<void(const std::string& id)> openWindow;
    /// Closes the panel: `dismissMenuPanel`.
    std::function<void()> dismiss;
    /// Ends the application, once the current event is handled.
    std::function<void()> quit;

    std::function<Date()> now;
    /// Opens `command` in a terminal window named after `name`; throws on failure.
    std::function<void(const std::string& command, const std::string& name)> openTerminal;
    /// Shows a folder in the file manager.
    std::function<void(const std::filesystem::path& folder)> showFolder;
    std::function<void(const QString& text)> copyText;

    /// The defaults; no window opener.
    MenuPanelActions();
};

} // namespace orvia
