#include "OrviaMenu/WrappedLines.hpp"

#include <QFontMetrics>
#include <QTextLayout>

namespace orvia {

namespace {
const QString ellipsis = QStringLiteral("\u2026");
} // namespace

WrappedLines WrappedLines::of(const QString& text, const QFont& font, int width, qsizetype limit) {
    WrappedLines result;
    if (text.isEmpty()) return result;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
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
        const QFontMetrics metrics(font);
        while (!last.isEmpty() && metrics.horizontalAdvance(last + ellipsis) > width) last.chop(1);
        last += ellipsis;
    }
    return result;
}

} // namespace orvia
