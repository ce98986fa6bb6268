#pragma once

#include <QColor>
#include <QImage>

class QPainter;

#include "OrviaMenuModel/MenuBarIconState.hpp"

namespace orvia {

/// The tray image per state: an empty cup (idle), a steaming cup (awake), a
/// steaming cup with a dot at the upper right (attention). 18 by 18 points
/// drawn at twice the pixels, made once per state and colour and kept. Each
/// stroke lies on a rim of the opposite lightness, so the image stands out
/// on a light and on a dark tray whatever colour it is drawn in.
namespace MenuBarIcon {

inline constexpr int points = 18;
inline constexpr int scale = 2;
inline constexpr qreal lineWidth = 1.5;
/// The rim's width on each side of a stroke.
inline constexpr qreal outlineWidth = 1.0;

/// The rim's colour for strokes in `colour`: white under dark strokes,
/// black under light ones.
QColor outlineFor(const QColor& colour);

/// Draws the image of `state` in `colour` into the square of side `points`
/// at the painter's origin, at whatever scale the painter has.
void paint(QPainter& painter, MenuBarIconState state, const QColor& colour);

/// The cached image of `state` in `colour`; the same image on every call.
const QImage& image(MenuBarIconState state, const QColor& colour = Qt::black);

/// `base` with the running count `text` drawn as a small badge in its lower
/// right corner; `base` itself when `text` is empty.
QImage withBadge(const QImage& base, const QString& text);

} // namespace MenuBarIcon

} // namespace orvia
