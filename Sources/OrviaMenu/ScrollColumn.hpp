#pragma once

#include <QScrollArea>

namespace orvia {

/// A frameless vertical scroll area that asks for the whole height of its
/// content at its width, and scrolls it (the wheel, the bar, the keys) when
/// given less. Follows its content as it grows and shrinks.
class ScrollColumn : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollColumn(QWidget* content, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace orvia
