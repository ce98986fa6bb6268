#include "OrviaMenu/SettingsEnvironment.hpp"

#include <QClipboard>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaMenu/AutostartEntry.hpp"
#include "OrviaMenu/DesktopActions.hpp"

namespace orvia {

namespace {

bool openWithDesktop(const QUrl& url) { return QDesktopServices::openUrl(url); }

} // namespace

SettingsEnvironment SettingsEnvironment::live() {
    const auto dirs = OrviaPaths::UserDirs::current();
    SettingsEnvironment environment;
    environment.revealFile = [](const std::filesystem::path& file) {
        DesktopActions::revealFile(QDBusConnection::sessionBus(), file, openWithDesktop);
    };
    environment.openFolder = [](const std::filesystem::path& folder) {
        DesktopActions::openFolder(folder, openWithDesktop);
    };
    environment.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    environment.clipboardText = []() -> std::optional<std::string> {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return std::nullopt;
        return clipboard->text().toStdString();
    };
    environment.setClipboardText = [](const std::string& text) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(QString::fromStdString(text));
        }
    };
    const AutostartEntry autostart = AutostartEntry::forThisProgram(dirs);
    environment.loginItemEnabled = [autostart] { return autostart.isEnabled(); };
    environment.setLoginItem = [autostart](bool on) { on ? autostart.enable() : autostart.disable(); };
    environment.socketPath = OrviaPaths::daemonSocketPath(dirs);
    environment.socketFallback = OrviaPaths::daemonSocketLink(dirs);
    environment.root = "/";
    environment.home = dirs.home;
    environment.journal = OrviaPaths::journal(dirs);
    environment.logsDir = OrviaPaths::logsDir(dirs);
    return environment;
}

SettingsEnvironment SettingsEnvironment::preview() {
    SettingsEnvironment environment;
    environment.revealFile = [](const std::filesystem::path&) {};
    environment.openFolder = [](const std::filesystem::path&) {};
    environment.openURL = [](const QUrl&) {};
    environment.setClipboardText = [](const std::string&) {};
    environment.loginItemEnabled = [] { return false; };
    environment.setLoginItem = [](bool) {};
    return environment;
}

} // namespace orvia
