#pragma once

#include <filesystem>
#include <stdexcept>
#include <vector>

#include <QImage>

class QPainter;

namespace orvia {

/// The application icon: the cream cup on a dark brown rounded tile, and the
/// hicolor icon set made from it.
namespace AppIcon {

/// The pixel sizes of the icon set.
inline const std::vector<int> sizes = {16, 32, 64, 128, 256, 512, 1024};

/// Paints the icon into a square of side `side` at the painter's origin.
void paint(QPainter& painter, qreal side);
/// The icon as a `size` by `size` pixel image.
QImage image(int size);

/// Why writing the icon set failed; `what()` is the description shown.
class RenderError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Writes `folder`/hicolor/<n>x<n>/apps/orvia.png for every size and
/// `folder`/hicolor/scalable/apps/orvia.svg, creating the folders. Throws
/// RenderError on the first image that does not render or file that cannot
/// be written.
void renderIconSet(const std::filesystem::path& folder);

} // namespace AppIcon

} // namespace orvia
