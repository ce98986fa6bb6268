#include "OrviaMenu/ApprovalSummary.hpp"

#include <algorithm>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QWheelEvent>

#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/TintColour.hpp"
#include "OrviaMenu/VisibleText.hpp"

namespace orvia {

namespace {
constexpr int summaryPad = 6;
constexpr qreal summaryCornerRadius = 6;
constexpr qreal summaryFillOpacity = 0.06;
/// Between the text and the scroll bar.
constexpr int scrollBarGap = 2;
/// No limit on the lines laid out.
constexpr qsizetype everyLine = -1;
const QString ellipsis = QStringLiteral("\u2026");
} // namespace

ApprovalSummary::ApprovalSummary(QWidget* parent) : QWidget(parent), scrollBar_(new QScrollBar(Qt::Vertical, this)) {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    setFont(mono);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    scrollBar_->setObjectName(QStringLiteral("approvalCallScroll"));
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    scrollBar_->setSingleStep(1);
    scrollBar_->hide();
    connect(scrollBar_, &QScrollBar::valueChanged, this, &ApprovalSummary::scrolled);
}

void ApprovalSummary::setText(const QString& text) {
    const QString revealed = revealingHiddenCharacters(text);
    if (revealed == text_) return;
    text_ = revealed;
    // What was read of the old text says nothing of the new one.
    open_ = false;
    setToolTip(plainToolTip(text_));
    relayout();
    updateGeometry();
}

void ApprovalSummary::open() {
    if (open_) return;
    open_ = true;
    {
        const QSignalBlocker quiet(scrollBar_);
        scrollBar_->setValue(0);
    }
    relayout();
    updateGeometry();
}

QStringList ApprovalSummary::shownLines() const {
    return lines_.mid(open_ ? scrollBar_->value() : 0, rowsOnView());
}

bool ApprovalSummary::showsWhole() const {
    return open_ ? seenThrough_ >= lines_.size() : !cut_ && rowsOnView() == lines_.size();
}

ApprovalSummary::Layout ApprovalSummary::linesAt(int textWidth, qsizetype limit) const {
    Layout result;
    const QStringList paragraphs = text_.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(textWidth);
            if (result.lines.size() == limit) {
                result.cut = true;
                break;
            }
            result.lines << paragraphs[p].mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        if (result.cut) break;
        if (result.lines.size() == limit && p + 1 < paragraphs.size()) {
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

ApprovalSummary::Layout ApprovalSummary::layoutFor(int width) const {
    const int textWidth = qMax(1, width - 2 * summaryPad);
    if (!open_) return linesAt(textWidth, maxLines);
    Layout all = linesAt(textWidth, everyLine);
    if (all.lines.size() <= openLines) return all;
    // Too long to show at once: the lines make room for the scroll bar.
    return linesAt(qMax(1, textWidth - scrollBarWidth() - scrollBarGap), everyLine);
}

int ApprovalSummary::scrollBarWidth() const {
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollBar_);
}

qsizetype ApprovalSummary::rowsOnView() const {
    // Counted in the height the box was given, which is what is drawn.
    const qsizetype fit = qMax(1, (height() - 2 * summaryPad) / QFontMetrics(font()).lineSpacing());
    return std::min({lines_.size(), fit, open_ ? qsizetype(openLines) : fit});
}

void ApprovalSummary::relayout() {
    Layout computed = layoutFor(width());
    // Lines broken anew are not the lines that were read.
    if (computed.lines != lines_) seenThrough_ = 0;
    lines_ = std::move(computed.lines);
    cut_ = computed.cut;
    const bool scrolls = open_ && lines_.size() > rowsOnView();
    {
        const QSignalBlocker quiet(scrollBar_);
        scrollBar_->setRange(0, scrolls ? int(lines_.size() - rowsOnView()) : 0);
        scrollBar_->setPageStep(int(rowsOnView()));
    }
    scrollBar_->setGeometry(width() - summaryPad / 2 - scrollBarWidth(), summaryPad / 2, scrollBarWidth(),
                            qMax(0, height() - summaryPad));
    scrollBar_->setVisible(scrolls);
    scrolled(scrollBar_->value());
}

void ApprovalSummary::scrolled(int firstLine) {
    if (open_) seenThrough_ = qMax(seenThrough_, firstLine + rowsOnView());
    update();
    announceView();
}

void ApprovalSummary::announceView() {
    const std::pair view{showsWhole(), open_};
    if (view == announcedView_) return;
    announcedView_ = view;
    emit viewChanged();
}

int ApprovalSummary::heightForWidth(int width) const {
    const qsizetype laidOut = layoutFor(width).lines.size();
    const qsizetype rows = qMax<qsizetype>(1, open_ ? qMin<qsizetype>(laidOut, openLines) : laidOut);
    return 2 * summaryPad + int(rows) * QFontMetrics(font()).lineSpacing();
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

void ApprovalSummary::wheelEvent(QWheelEvent* event) {
    if (scrollBar_->isVisible())
        QCoreApplication::sendEvent(scrollBar_, event);
    else
        event->ignore();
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
    for (const QString& text : shownLines()) {
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        line.translate(0, lineSpacing);
    }
}

} // namespace orvia
