#pragma once

#include <filesystem>
#include <functional>

#include <QDBusConnection>
#include <QUrl>

namespace orvia {

/// The desktop's file manager and default applications.
namespace DesktopActions {

using Opener = std::function<bool(const QUrl&)>;

/// Asks the file manager (org.freedesktop.FileManager1 on `bus`) to show the
/// file selected, without waiting for it; when no file manager takes the
/// request, opens the file's folder with `open` instead. A missing file
/// still shows its folder.
void revealFile(const QDBusConnection& bus, const std::filesystem::path& file, Opener open);

/// Opens `folder` with `open`, only when it is a folder: a file or anything
/// else there would be started by its default application.
bool openFolder(const std::filesystem::path& folder, const Opener& open);

} // namespace DesktopActions

} // namespace orvia
