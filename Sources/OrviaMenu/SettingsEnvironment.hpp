#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QUrl>

namespace orvia {

/// What the settings window reaches outside the status model: the desktop
/// (file manager, browser, clipboard, opening at login), the
/// service's socket for the test notification, and the places it shows.
/// Tests and previews hand it stand-ins.
struct SettingsEnvironment {
    /// Shows the file selected in the file manager, or its folder.
    std::function<void(const std::filesystem::path&)> revealFile;
    /// Opens a folder in the file manager; anything but a folder is left alone.
    std::function<void(const std::filesystem::path&)> openFolder;
    std::function<void(const QUrl&)> openURL;
    /// The clipboard's text. Unset in previews, which never read it.
    std::function<std::optional<std::string>()> clipboardText;
    std::function<void(const std::string&)> setClipboardText;
    /// Whether the application opens at login.
    std::function<bool()> loginItemEnabled;
    /// Turns opening at login on or off; throws with the reason on failure.
    std::function<void(bool)> setLoginItem;

    /// The service's socket, for the test notification; empty sends nothing.
    std::string socketPath;
    /// Where the service is looked for when nothing of ours listens at
    /// `socketPath` (`DaemonClient::fallbackPath`).
    std::string socketFallback;
    /// Under which the helper's unit file is looked for while the service is
    /// silent; empty looks nowhere and finds no helper.
    std::filesystem::path root;
    std::filesystem::path home;
    std::filesystem::path journal;
    std::filesystem::path logsDir;

    /// The user's own desktop and files.
    static SettingsEnvironment live();
    /// Nothing reaches outside: every action does nothing.
    static SettingsEnvironment preview();
};

} // namespace orvia
