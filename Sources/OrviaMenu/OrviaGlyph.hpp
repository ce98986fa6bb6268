#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace orvia {

/// The system's mark: a cup outline with a wisp of steam, drawn in code so
/// every size comes from one drawing.
namespace OrviaGlyph {

/// The cup's body (flat rim, straight sides, rounded bottom) and its handle,
/// an open arc on the right, scaled into `rect`.
QPainterPath cup(const QRectF& rect);
/// The steam, one open curve above the cup.
QPainterPath steam(const QRectF& rect);
/// Strokes the cup, and the steam when asked, in `colour`; fills nothing.
void draw(QPainter& painter, const QRectF& rect, bool withSteam, qreal lineWidth, const QColor& colour);

} // namespace OrviaGlyph

} // namespace orvia
