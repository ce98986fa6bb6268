#pragma once

#include <QFont>

namespace orvia {

/// The menu panel's layout constants, in device-independent pixels.
namespace Metrics {

inline constexpr int menuWidth = 320;
/// Padding on all four sides of the panel's content.
inline constexpr int inset = 5;
/// Horizontal padding of every row, header, divider and card of the panel.
inline constexpr int rowHPad = 9;

/// The application font at `size` pixels (sizes are given as the panel's
/// points, one pixel each).
QFont font(qreal size, QFont::Weight weight = QFont::Normal);

} // namespace Metrics

} // namespace orvia
