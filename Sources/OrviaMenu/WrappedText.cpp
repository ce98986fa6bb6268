#include "OrviaMenu/WrappedText.hpp"

#include <QPainter>

#include "OrviaMenu/WrappedLines.hpp"

namespace orvia {

namespace {
/// The width asked for before the layout gives one.
constexpr int naturalWidth = 240;
} // namespace

WrappedText::WrappedText(const QFont& font, QWidget* parent)
    : QWidget(parent), seen_(new SeenLines(*this, [this] { return rows(); })) {
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(seen_, &SeenLines::changed, this, &WrappedText::announceView);
}

void WrappedText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    relayout(true);
    updateGeometry();
}

int WrappedText::heightForWidth(int width) const {
    const qsizetype count = qMax<qsizetype>(1, WrappedLines::of(text_, font(), qMax(1, width)).lines.size());
    return int(count) * fontMetrics().lineSpacing();
}

QSize WrappedText::sizeHint() const {
    const int width = qMin(naturalWidth, fontMetrics().horizontalAdvance(text_) + 1);
    return {width, heightForWidth(width)};
}

QSize WrappedText::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth(), fontMetrics().lineSpacing()};
}

std::vector<SeenLines::Row> WrappedText::rows() const {
    std::vector<SeenLines::Row> drawn;
    const int lineSpacing = fontMetrics().lineSpacing();
    for (qsizetype line = 0; line < lines_.size(); ++line) {
        const QRect rect(0, int(line) * lineSpacing, width(), lineSpacing);
        // Lines past the height given are not drawn.
        if (rect.bottom() > height() - 1) break;
        drawn.push_back({line, rect});
    }
    return drawn;
}

void WrappedText::relayout(bool newText) {
    QStringList computed = WrappedLines::of(text_, font(), qMax(1, width())).lines;
    const bool broken = newText || computed != lines_;
    lines_ = std::move(computed);
    // Lines broken anew are not the lines that were read.
    if (broken) seen_->reset(lines_.size());
    seen_->look();
    update();
}

void WrappedText::announceView() {
    if (showsWhole() == announcedWhole_) return;
    announcedWhole_ = showsWhole();
    emit viewChanged();
}

void WrappedText::resizeEvent(QResizeEvent*) {
    relayout(false);
}

void WrappedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    for (const SeenLines::Row& row : rows())
        painter.drawText(row.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines_.value(row.line));
}

} // namespace orvia
