#include "OrviaMenu/StatusTile.hpp"

#include <QPainter>

#include "OrviaMenu/Metrics.hpp"
#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/SymbolIcon.hpp"
#include "OrviaMenu/TintColour.hpp"

namespace orvia {

namespace {
constexpr int tileVerticalPad = 8;
constexpr int spacing = 4;
constexpr int symbolHeight = 20;
constexpr qreal symbolSize = 15;
constexpr qreal titleSize = 10.5;
constexpr qreal smallestScale = 0.8;
constexpr qreal tileCornerRadius = 10;
constexpr qreal tileFillOpacity = 0.06;
} // namespace

StatusTile::StatusTile(const QString& symbol, const QString& title, Tint tint, const QString& help, QWidget* parent)
    : QWidget(parent) {
    setFont(Metrics::font(titleSize));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    set(symbol, title, tint, help);
}

void StatusTile::set(const QString& symbol, const QString& title, Tint tint, const QString& help) {
    if (symbol == symbol_ && title == title_ && tint == tint_ && help == help_) return;
    symbol_ = symbol;
    title_ = title;
    tint_ = tint;
    if (help != help_) {
        help_ = help;
        setToolTip(plainToolTip(help));
    }
    update();
}

QSize StatusTile::sizeHint() const {
    return {60, minimumSizeHint().height()};
}

QSize StatusTile::minimumSizeHint() const {
    return {20, 2 * tileVerticalPad + symbolHeight + spacing + fontMetrics().height()};
}

void StatusTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(primaryFill(palette(), tileFillOpacity));
    painter.drawRoundedRect(QRectF(rect()), tileCornerRadius, tileCornerRadius);

    const QRectF symbolArea(0, tileVerticalPad + (symbolHeight - symbolSize) / 2, width(), symbolSize);
    SymbolIcon::paint(painter, symbolArea, symbol_, tintColour(tint_, palette()));

    // A long title shrinks to 0.8 of its size before it is cut.
    const QRect titleArea(2, tileVerticalPad + symbolHeight + spacing, width() - 4, fontMetrics().height());
    QFont titleFont = font();
    QFontMetricsF metrics(titleFont);
    const qreal natural = metrics.horizontalAdvance(title_);
    if (natural > titleArea.width()) {
        titleFont.setPixelSize(qMax(1, qRound(titleSize * qMax(smallestScale, titleArea.width() / natural))));
        metrics = QFontMetricsF(titleFont);
    }
    painter.setFont(titleFont);
    painter.setPen(tintColour(Tint::secondary, palette()));
    painter.drawText(titleArea, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(title_, Qt::ElideRight, titleArea.width()));
}

} // namespace orvia
