#include "OrviaMenu/ApprovalSummary.hpp"

#include <algorithm>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/ScrollIntoView.hpp"
#include "OrviaMenu/ScrollKeys.hpp"
#include "OrviaMenu/TintColour.hpp"

namespace orvia {

namespace {
constexpr int summaryPad = 6;
constexpr qreal summaryCornerRadius = 6;
constexpr qreal summaryFillOpacity = 0.06;
/// Between the text and the scroll bar.
constexpr int scrollBarGap = 2;
} // namespace

ApprovalSummary::ApprovalSummary(QWidget* parent)
    : QWidget(parent), scrollBar_(new QScrollBar(Qt::Vertical, this)),
      seen_(new SeenLines(*this, [this] { return rows(); })) {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    setFont(mono);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::NoFocus);
    scrollBar_->setObjectName(QStringLiteral("approvalCallScroll"));
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    scrollBar_->setSingleStep(1);
    scrollBar_->hide();
    connect(scrollBar_, &QScrollBar::valueChanged, this, &ApprovalSummary::scrolled);
    connect(seen_, &SeenLines::changed, this, &ApprovalSummary::announceView);
}

void ApprovalSummary::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // What was read of the old text says nothing of the new one.
    open_ = false;
    setFocusPolicy(Qt::NoFocus);
    setToolTip(plainToolTip(text_));
    relayout(true);
    updateGeometry();
}

void ApprovalSummary::open() {
    if (open_) return;
    open_ = true;
    setFocusPolicy(Qt::StrongFocus);
    {
        const QSignalBlocker quiet(scrollBar_);
        scrollBar_->setValue(0);
    }
    relayout();
    updateGeometry();
    setFocus(Qt::OtherFocusReason);
}

QStringList ApprovalSummary::shownLines() const {
    return lines_.mid(open_ ? scrollBar_->value() : 0, rowsOnView());
}

bool ApprovalSummary::showsWhole() const {
    return !cut_ && seen_->all();
}

WrappedLines ApprovalSummary::layoutFor(int width) const {
    const int textWidth = qMax(1, width - 2 * summaryPad);
    if (!open_) return WrappedLines::of(text_, font(), textWidth, maxLines);
    WrappedLines all = WrappedLines::of(text_, font(), textWidth);
    if (all.lines.size() <= openLines) return all;
    // Too long to show at once: the lines make room for the scroll bar.
    return WrappedLines::of(text_, font(), qMax(1, textWidth - scrollBarWidth() - scrollBarGap));
}

int ApprovalSummary::textWidth() const {
    const int all = width() - 2 * summaryPad;
    return scrollBar_->isVisibleTo(this) ? all - scrollBarWidth() - scrollBarGap : all;
}

int ApprovalSummary::scrollBarWidth() const {
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollBar_);
}

qsizetype ApprovalSummary::rowsOnView() const {
    // Counted in the height the box was given, which is what is drawn.
    const qsizetype fit = qMax(1, (height() - 2 * summaryPad) / QFontMetrics(font()).lineSpacing());
    return std::min({lines_.size(), fit, open_ ? qsizetype(openLines) : fit});
}

std::vector<SeenLines::Row> ApprovalSummary::rows() const {
    std::vector<SeenLines::Row> drawn;
    const qsizetype first = open_ ? scrollBar_->value() : 0;
    const int lineSpacing = QFontMetrics(font()).lineSpacing();
    for (qsizetype row = 0; row < rowsOnView(); ++row)
        drawn.push_back({first + row, QRect(summaryPad, summaryPad + int(row) * lineSpacing, textWidth(), lineSpacing)});
    return drawn;
}

void ApprovalSummary::relayout(bool newText) {
    WrappedLines computed = layoutFor(width());
    const bool broken = newText || computed.lines != lines_;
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
    // Lines broken anew are not the lines that were read.
    if (broken) seen_->reset(lines_.size());
    scrolled();
}

void ApprovalSummary::scrolled() {
    seen_->look();
    update();
    announceView();
}

void ApprovalSummary::announceView() {
    const std::tuple view{showsWhole(), open_, leavesOut()};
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

void ApprovalSummary::keyPressEvent(QKeyEvent* event) {
    // The keys a scroll bar knows scroll the opened call; the others (Return
    // among them) go on to the panel.
    if (isScrollKey(*event) && open_ && scrollBar_->isVisible()) {
        QCoreApplication::sendEvent(scrollBar_, event);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ApprovalSummary::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The box read by keys is on view in the panel, as far as it fits.
    showInScrollArea(*this);
    update();
}

void ApprovalSummary::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void ApprovalSummary::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(primaryFill(palette(), summaryFillOpacity));
    painter.drawRoundedRect(QRectF(rect()), summaryCornerRadius, summaryCornerRadius);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), summaryCornerRadius,
                                summaryCornerRadius);
    }
    painter.setPen(palette().color(QPalette::WindowText));
    for (const SeenLines::Row& row : rows())
        painter.drawText(row.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines_.value(row.line));
}

} // namespace orvia
