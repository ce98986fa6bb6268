#pragma once

#include <QLabel>

#include "OrviaMenuModel/Tint.hpp"

namespace orvia {

/// A label for text that may come from outside (folders, summaries, tool
/// names, errors): always plain text, never markup or links, in a given size,
/// weight and tint. A one-line label cuts its text with "…" to fit its width
/// while `text()` keeps the whole text.
class PlainLabel : public QLabel {
    Q_OBJECT
public:
    explicit PlainLabel(const QString& text = {}, qreal size = 13, Tint tint = Tint::none,
                        QFont::Weight weight = QFont::Normal, QWidget* parent = nullptr);

    Tint tint() const { return tint_; }
    void setTint(Tint tint);
    /// Keeps the label on one line, cut with "…" when it does not fit.
    void setOneLine(bool oneLine);
    bool isOneLine() const { return oneLine_; }

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyTint();

    Tint tint_;
    bool oneLine_ = false;
};

/// A tooltip that shows `text` exactly as written: escaped and handed over as
/// rich text, so markup in outside text is never interpreted. Empty for "".
QString plainToolTip(const QString& text);

} // namespace orvia
