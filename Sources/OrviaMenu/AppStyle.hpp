#pragma once

#include <QColor>
#include <QPalette>
#include <QProxyStyle>

namespace orvia {

/// Fusion, with the edges of controls and the chosen state of a checkable
/// button drawn so they read on our light and dark palettes alike: Fusion
/// derives its outlines from the window colour, which on a dark window
/// leaves an unchecked box or a field nearly invisible.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    /// The edge of a box, a field or a button in `palette`: a mix of the
    /// text and the window colours, nearer the text, so it stands out from
    /// the window by well over 3:1 in either palette.
    static QColor controlBorder(const QPalette& palette);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

} // namespace orvia
