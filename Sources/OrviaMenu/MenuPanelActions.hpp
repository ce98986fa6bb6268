#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/RunKey.hpp"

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
    /// Opens the run's resume command in a terminal window, in `cwd` when
    /// one is given; throws on failure.
    std::function<void(const RunKey& run, const std::optional<std::string>& cwd)> openTerminal;
    /// Shows a folder in the file manager.
    std::function<void(const std::filesystem::path& folder)> showFolder;
    std::function<void(const QString& text)> copyText;

    /// The defaults; no window opener.
    MenuPanelActions();
};

} // namespace orvia
