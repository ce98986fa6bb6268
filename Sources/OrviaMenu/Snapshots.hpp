#pragma once

#include <filesystem>
#include <functional>
#include <ostream>

#include "OrviaCore/ISODate.hpp"

class QWidget;

namespace orvia {

/// Draws every screen of the application from fixed sample data, in light and
/// in dark, into PNG files at twice the pixels: the menu panel (with runs,
/// empty, and without a service), each settings pane, the phone pane before
/// set-up, the report window, and the menu-bar strip of the three icon
/// states. The views run on preview models, which never reach the service or
/// any file. Needs a widget application.
namespace Snapshots {

/// Renders into `dir` (made with its parents), replacing earlier files, then
/// prints "snapshots written to <dir>" on `out`. A folder or file that
/// cannot be written is named with the reason on `err`, the others are still
/// tried, and the answer is 1 instead of 0.
int render(const std::filesystem::path& dir, Date now, std::ostream& out, std::ostream& err);

/// Lays out each screen that `render` draws, in our light or dark look and
/// at the size it is drawn at, and hands it to `visit` with its file's
/// name (without the appearance), one at a time.
void forEachScreen(Date now, bool dark, const std::function<void(const std::string&, QWidget&)>& visit);

} // namespace Snapshots

} // namespace orvia
