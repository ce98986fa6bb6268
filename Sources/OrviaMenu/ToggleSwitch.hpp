#pragma once

#include <QAbstractButton>

namespace orvia {

/// An on/off switch drawn as a small pill. Only the user's clicks emit
/// `clicked`; the views set the shown value with `setChecked`, which emits
/// no edit.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    /// `height` in pixels; the pill is 1.7 times as wide.
    explicit ToggleSwitch(int height = 18, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvia
