#pragma once

#include <tuple>

#include <QStringList>
#include <QWidget>

#include "OrviaMenu/SeenLines.hpp"
#include "OrviaMenu/WrappedLines.hpp"

class QScrollBar;

namespace orvia {

/// The call box of an approval card: the call in a monospaced font, and the
/// whole text in the tooltip. Folded, it shows at most three lines, a cut
/// text ending in "…"; opened, it shows the whole text, scrolling past
/// `openLines` lines, by the wheel or by the keys (arrows, Page Up and Page
/// Down, Home and End). It knows whether every line of the text has been on
/// screen, which is what allowing the call waits for.
class ApprovalSummary : public QWidget {
    Q_OBJECT
public:
    explicit ApprovalSummary(QWidget* parent = nullptr);

    /// The text, its hidden characters already written out. A new text
    /// folds the box again.
    void setText(const QString& text);
    const QString& text() const { return text_; }

    /// Shows the whole text, scrolling where it is long; the opened box
    /// takes the keyboard focus.
    void open();
    bool isOpen() const { return open_; }

    /// The lines on view now, in the current width and height.
    QStringList shownLines() const;
    /// Nothing was cut and every line has been on screen since the text (or
    /// its breaking into lines) last changed: opened, scrolled through to
    /// its end; inside a scrolled panel, each line in its view.
    bool showsWhole() const;
    /// Some of the text has not been on screen yet.
    bool isCut() const { return !showsWhole(); }
    /// Folded with lines left out: only opening it shows them.
    bool leavesOut() const { return !open_ && cut_; }

    static constexpr int maxLines = 3;
    static constexpr int openLines = 10;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// `showsWhole()`, `isOpen()` or `leavesOut()` changed.
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    WrappedLines layoutFor(int width) const;
    int textWidth() const;
    int scrollBarWidth() const;
    qsizetype rowsOnView() const;
    std::vector<SeenLines::Row> rows() const;
    /// Lays the text out in the current size; the lines count as unread
    /// when they are new or broken anew.
    void relayout(bool newText = false);
    void scrolled();
    void announceView();

    QString text_;
    QStringList lines_;
    bool cut_ = false;
    bool open_ = false;
    std::tuple<bool, bool, bool> announcedView_{true, false, false};
    QScrollBar* scrollBar_;
    SeenLines* seen_;
};

} // namespace orvia
