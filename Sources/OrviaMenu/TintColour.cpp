#include "OrviaMenu/TintColour.hpp"

namespace orvia {

QColor primaryFill(const QPalette& palette, qreal opacity) {
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(opacity);
    return colour;
}

QColor tintColour(Tint tint, const QPalette& palette) {
    switch (tint) {
    case Tint::none: return palette.color(QPalette::WindowText);
    case Tint::secondary: return primaryFill(palette, 0.6);
    case Tint::tertiary: return primaryFill(palette, 0.35);
    case Tint::green: return QColor(0x34, 0xC7, 0x59);
    case Tint::orange: return QColor(0xF0, 0x8A, 0x00);
    case Tint::yellow: return QColor(0xE6, 0xB8, 0x00);
    case Tint::red: return QColor(0xE5, 0x3E, 0x35);
    }
    return palette.color(QPalette::WindowText);
}

} // namespace orvia
