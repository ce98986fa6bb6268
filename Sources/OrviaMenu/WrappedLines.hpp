#pragma once

#include <QFont>
#include <QStringList>

namespace orvia {

/// A text broken into the lines it takes in a given width.
struct WrappedLines {
    QStringList lines;
    /// Lines were left out to keep to the limit.
    bool cut = false;

    /// No limit on the lines.
    static constexpr qsizetype everyLine = -1;

    /// `text` in lines of at most `width` pixels of `font`: a new line at
    /// each line feed, and within a paragraph at a word boundary, or anywhere
    /// in a word too long for a line. With a `limit`, at most that many
    /// lines, the last of a cut text ending in "…". No lines for "".
    static WrappedLines of(const QString& text, const QFont& font, int width, qsizetype limit = everyLine);
};

} // namespace orvia
