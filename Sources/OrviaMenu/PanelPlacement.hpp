#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace orvia {

/// Where the panel goes beside the tray icon: centred under an icon in the
/// upper half of the screen, above one in the lower half (a bottom panel),
/// always wholly on the screen's free area.
namespace PanelPlacement {

inline constexpr int gap = 4;

/// The top-left corner for a panel of `size` by `anchor` (the icon, or a
/// one-pixel rectangle at the cursor) on a screen whose free area is `screen`.
QPoint place(QSize size, QRect anchor, QRect screen);

} // namespace PanelPlacement

} // namespace orvia
