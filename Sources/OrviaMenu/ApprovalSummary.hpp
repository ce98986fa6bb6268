#pragma once

#include <utility>

#include <QStringList>
#include <QWidget>

class QScrollBar;

namespace orvia {

/// The call box of an approval card: the call in a monospaced font, hidden
/// characters shown, and the whole text in the tooltip. Folded, it shows at
/// most three lines, a cut text ending in "…"; opened, it shows the whole
/// text, scrolling past `openLines` lines. It knows whether every line of
/// the text has been on view, which is what allowing the call waits for.
class ApprovalSummary : public QWidget {
    Q_OBJECT
public:
    explicit ApprovalSummary(QWidget* parent = nullptr);

    /// The agent's text as it came. A new text folds the box again.
    void setText(const QString& text);
    /// The text as shown before cutting: hidden characters written out.
    const QString& text() const { return text_; }

    /// Shows the whole text, scrolling where it is long.
    void open();
    bool isOpen() const { return open_; }

    /// The lines on view now, in the current width and height.
    QStringList shownLines() const;
    /// Folded: every line is on view. Opened: every line has been on view
    /// since the box opened (scrolled through to its end).
    bool showsWhole() const;
    bool isCut() const { return !showsWhole(); }

    static constexpr int maxLines = 3;
    static constexpr int openLines = 10;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// `showsWhole()` or `isOpen()` changed.
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Layout {
        QStringList lines;
        bool cut = false;
    };
    Layout layoutFor(int width) const;
    Layout linesAt(int textWidth, qsizetype limit) const;
    int scrollBarWidth() const;
    qsizetype rowsOnView() const;
    void relayout();
    void scrolled(int firstLine);
    void announceView();

    QString text_;
    QStringList lines_;
    bool cut_ = false;
    bool open_ = false;
    /// Opened: how many lines from the top have been on view.
    qsizetype seenThrough_ = 0;
    std::pair<bool, bool> announcedView_{true, false};
    QScrollBar* scrollBar_;
};

} // namespace orvia
