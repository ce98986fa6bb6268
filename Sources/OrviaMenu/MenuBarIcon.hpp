#pragma once

#include <QColor>
#include <QImage>

class QPainter;

#include "OrviaMenuModel/MenuBarIconState.hpp"

namespace orvia {

/// The tray image per state: an empty cup (idle), a steaming cup (awake), a
/// steaming cup with a dot at the upper right (attention). 18 by 18 points
/// drawn at twice the pixels, made once per state and colour and kept.
namespace MenuBarIcon {

inline constexpr int points = 18;
inline constexpr int scale = 2;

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
