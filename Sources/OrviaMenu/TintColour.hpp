#pragma once

#include <QColor>
#include <QPalette>

#include "OrviaMenuModel/Tint.hpp"

namespace orvia {

/// The colour of a `Tint` on a palette: the text colour for `none`, the
/// text colour faded for the secondary and tertiary styles, and fixed
/// signal colours that read on light and dark backgrounds alike.
QColor tintColour(Tint tint, const QPalette& palette);

/// The palette's text colour at `opacity`, for the soft fills behind tiles,
/// cards and hovered rows.
QColor primaryFill(const QPalette& palette, qreal opacity);

} // namespace orvia
