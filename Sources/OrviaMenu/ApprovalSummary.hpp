#pragma once

#include <QStringList>
#include <QWidget>

namespace orvia {

/// The summary box of an approval card: the agent's description of the call
/// in a monospaced font, at most three lines, a cut text ending in "…",
/// hidden characters shown, and the whole text in the tooltip.
class ApprovalSummary : public QWidget {
    Q_OBJECT
public:
    explicit ApprovalSummary(QWidget* parent = nullptr);

    /// The agent's text as it came.
    void setText(const QString& text);
    /// The text as shown before cutting: hidden characters written out.
    const QString& text() const { return text_; }
    /// The lines drawn at the current width.
    const QStringList& shownLines() const { return lines_; }
    bool isCut() const { return cut_; }

    static constexpr int maxLines = 3;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Layout {
        QStringList lines;
        bool cut = false;
    };
    Layout layoutFor(int width) const;
    void relayout();

    QString text_;
    QStringList lines_;
    bool cut_ = false;
};

} // namespace orvia
