#include "OrviaMenu/DesktopActions.hpp"

#include <system_error>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace orvia::DesktopActions {

namespace {
constexpr int showItemsTimeoutMs = 5000;
}

void revealFile(const QDBusConnection& bus, const std::filesystem::path& file, Opener open) {
    const std::filesystem::path folder = file.parent_path();
    if (!bus.isConnected()) {
        openFolder(folder, open);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, showItemsTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder, open = std::move(open)](QDBusPendingCallWatcher* finished) {
                         if (finished->isError()) openFolder(folder, open);
                         finished->deleteLater();
                     });
}

bool openFolder(const std::filesystem::path& folder, const Opener& open) {
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) return false;
    return open(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

} // namespace orvia::DesktopActions
