#include "OrviaMenu/MenuDivider.hpp"

#include <QPainter>

#include "OrviaMenu/Metrics.hpp"
#include "OrviaMenu/TintColour.hpp"

namespace orvia {

namespace {
constexpr int dividerVerticalPad = 5;
}

MenuDivider::MenuDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(2 * dividerVerticalPad + 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MenuDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(Metrics::rowHPad, dividerVerticalPad, width() - 2 * Metrics::rowHPad, 1),
                     primaryFill(palette(), 0.15));
}

} // namespace orvia
