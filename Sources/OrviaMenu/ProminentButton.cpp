#include "OrviaMenu/ProminentButton.hpp"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "OrviaMenu/AppStyle.hpp"

namespace orvia {

namespace {

constexpr qreal cornerRadius = 5;
constexpr qreal focusRingWidth = 1.5;
/// A little over the 4.5:1 asked of text, for the antialiased edges.
constexpr double wantedContrast = 4.8;

double luminance(const QColor& colour) {
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

} // namespace

ProminentButton::ProminentButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setDefault(true);
    setAutoDefault(false);
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    setFont(bold);
}

QColor ProminentButton::fill(const QPalette& palette) {
    QColor colour = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor text = palette.color(QPalette::Active, QPalette::HighlightedText);
    for (int step = 0; step < 20 && contrast(colour, text) < wantedContrast; ++step)
        colour = luminance(text) > 0.5 ? colour.darker(108) : colour.lighter(108);
    return colour;
}

void ProminentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    QColor background = enabled ? fill(palette()) : palette().color(QPalette::Disabled, QPalette::Button);
    if (enabled && isDown()) background = background.darker(115);
    painter.setPen(enabled ? Qt::NoPen : QPen(AppStyle::controlBorder(palette()), 1));
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.setPen(enabled ? palette().color(QPalette::Active, QPalette::HighlightedText)
                           : palette().color(QPalette::Disabled, QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        // A ring in the text's colour, inside the edge: the style's own ring,
        // in the selection colour, would not show on this fill.
        painter.setPen(QPen(enabled ? palette().color(QPalette::Active, QPalette::HighlightedText)
                                    : palette().color(QPalette::Active, QPalette::Highlight),
                            focusRingWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), cornerRadius - 2, cornerRadius - 2);
    }
}

} // namespace orvia
