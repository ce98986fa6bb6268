#include "OrviaMenu/ApprovalSummary.hpp"

#include <QFontDatabase>
#include <QPainter>
#include <QTextLayout>

#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/TintColour.hpp"
#include "OrviaMenu/VisibleText.hpp"

namespace orvia {

namespace {
constexpr int summaryPad = 6;
constexpr qreal summaryCornerRadius = 6;
constexpr qreal summaryFillOpacity = 0.06;
const QString ellipsis = QStringLiteral("\u2026");
} // namespace

ApprovalSummary::ApprovalSummary(QWidget* parent) : QWidget(parent) {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    setFont(mono);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ApprovalSummary::setText(const QString& text) {
    const QString revealed = revealingHiddenCharacters(text);
    if (revealed == text_) return;
    text_ = revealed;
    setToolTip(plainToolTip(text_));
    relayout();
    updateGeometry();
}

ApprovalSummary::Layout ApprovalSummary::layoutFor(int width) const {
    Layout result;
    const int textWidth = qMax(1, width - 2 * summaryPad);
    const QStringList paragraphs = text_.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(textWidth);
            if (result.lines.size() == maxLines) {
                result.cut = true;
                break;
            }
            result.lines << paragraphs[p].mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        if (result.cut) break;
        if (result.lines.size() == maxLines && p + 1 < paragraphs.size()) {
            result.cut = true;
            break;
        }
    }
    if (result.cut) {
        // The last line keeps what fits before the "…".
        QString& last = result.lines.last();
        const QFontMetrics metrics(font());
        while (!last.isEmpty() && metrics.horizontalAdvance(last + ellipsis) > textWidth) last.chop(1);
        last += ellipsis;
    }
    return result;
}

void ApprovalSummary::relayout() {
    Layout computed = layoutFor(width());
    lines_ = std::move(computed.lines);
    cut_ = computed.cut;
    update();
}

int ApprovalSummary::heightForWidth(int width) const {
    const qsizetype lines = qMax<qsizetype>(1, layoutFor(width).lines.size());
    return 2 * summaryPad + int(lines) * QFontMetrics(font()).lineSpacing();
}

QSize ApprovalSummary::sizeHint() const {
    return {200, heightForWidth(width() > 0 ? width() : 300)};
}

QSize ApprovalSummary::minimumSizeHint() const {
    return {2 * summaryPad + 10, heightForWidth(width() > 0 ? width() : 300)};
}

void ApprovalSummary::resizeEvent(QResizeEvent*) {
    relayout();
}

void ApprovalSummary::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(primaryFill(palette(), summaryFillOpacity));
    painter.drawRoundedRect(QRectF(rect()), summaryCornerRadius, summaryCornerRadius);
    painter.setPen(palette().color(QPalette::WindowText));
    const int lineSpacing = QFontMetrics(font()).lineSpacing();
    QRect line(summaryPad, summaryPad, width() - 2 * summaryPad, lineSpacing);
    for (const QString& text : lines_) {
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        line.translate(0, lineSpacing);
    }
}

} // namespace orvia
