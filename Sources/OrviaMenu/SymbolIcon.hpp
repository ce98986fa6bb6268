#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace orvia {

/// The application's own one-colour symbols, one SVG file per name under
/// symbols/ (compiled in as resources), drawn in any colour at any size so
/// every desktop shows the same marks. Used on the main thread only.
namespace SymbolIcon {

/// Whether a symbol of that name ships with the application.
bool exists(const QString& name);

/// The symbol tinted in `colour`, `side` by `side` device-independent pixels
/// at `devicePixelRatio`, aspect kept and centred. Made once per name,
/// colour and pixel size, then served from a cache. A null image for an
/// unknown name.
QImage image(const QString& name, const QColor& colour, qreal side, qreal devicePixelRatio = 1);

/// The symbol as an icon for buttons and menu entries, drawn at `side` and
/// at twice that for dense screens; an empty icon for an unknown name.
QIcon icon(const QString& name, const QColor& colour, qreal side);

/// Draws the symbol into `rect` (aspect kept, centred) in `colour`, at the
/// painter's device pixel ratio.
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour);

} // namespace SymbolIcon

} // namespace orvia
