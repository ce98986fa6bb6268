#include "OrviaMenu/PanelPlacement.hpp"

#include <algorithm>

namespace orvia {

QPoint PanelPlacement::place(QSize size, QRect anchor, QRect screen) {
    int x = anchor.center().x() - size.width() / 2;
    const bool upperHalf = anchor.center().y() < screen.center().y();
    int y = upperHalf ? anchor.bottom() + 1 + gap : anchor.top() - gap - size.height();
    // Clamped to the free area; a panel larger than the screen keeps its top-left corner on it.
    x = std::max(screen.left(), std::min(x, screen.right() + 1 - size.width()));
    y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - size.height()));
    return {x, y};
}

} // namespace orvia
