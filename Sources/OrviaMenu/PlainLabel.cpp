#include "OrviaMenu/PlainLabel.hpp"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>

#include "OrviaMenu/Metrics.hpp"
#include "OrviaMenu/TintColour.hpp"

namespace orvia {

PlainLabel::PlainLabel(const QString& text, qreal size, Tint tint, QFont::Weight weight, QWidget* parent)
    : QLabel(parent), tint_(tint) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setOpenExternalLinks(false);
    setFont(Metrics::font(size, weight));
    setText(text);
    applyTint();
}

void PlainLabel::setTint(Tint tint) {
    if (tint == tint_) return;
    tint_ = tint;
    applyTint();
}

void PlainLabel::setOneLine(bool oneLine) {
    oneLine_ = oneLine;
    if (oneLine) setWordWrap(false);
    updateGeometry();
    update();
}

void PlainLabel::applyTint() {
    // The tint is worked out from the parent's palette, so a label keeps
    // following light and dark mode.
    const QPalette inherited = parentWidget() ? parentWidget()->palette() : QPalette();
    QPalette own = palette();
    own.setColor(QPalette::WindowText, tintColour(tint_, inherited));
    setPalette(own);
}

void PlainLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ParentChange) applyTint();
}

QSize PlainLabel::minimumSizeHint() const {
    if (!oneLine_) return QLabel::minimumSizeHint();
    return {0, QLabel::minimumSizeHint().height()};
}

void PlainLabel::paintEvent(QPaintEvent* event) {
    if (!oneLine_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    QString shown = text();
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    shown = fontMetrics().elidedText(shown, Qt::ElideRight, area.width());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, int(alignment()) | Qt::TextSingleLine, shown);
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

} // namespace orvia
