#pragma once

#include <QStringList>
#include <QWidget>

#include "OrviaMenu/SeenLines.hpp"

namespace orvia {

/// Plain text (never markup) in as many lines as it takes, broken at word
/// boundaries and anywhere in a word too long for a line, so no part of it
/// is ever cut. Knows whether every line has been on screen.
class WrappedText : public QWidget {
    Q_OBJECT
public:
    explicit WrappedText(const QFont& font, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    /// The lines in the current width.
    const QStringList& lines() const { return lines_; }
    /// Every line has been on screen since the text, or its breaking into
    /// lines, last changed.
    bool showsWhole() const { return seen_->all(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// `showsWhole()` changed.
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<SeenLines::Row> rows() const;
    void relayout(bool newText);
    void announceView();

    QString text_;
    QStringList lines_;
    bool announcedWhole_ = true;
    SeenLines* seen_;
};

} // namespace orvia
