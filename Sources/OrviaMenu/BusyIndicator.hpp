#pragma once

#include <QBasicTimer>
#include <QWidget>

namespace orvia {

/// A small turning arc for work in progress, drawn in the secondary text
/// colour. It turns only while shown, so hidden rows cost nothing.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int side = 14, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    /// Where the arc starts, in degrees; it moves on every step.
    int angle() const { return angle_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int side_;
    int angle_ = 90;
    QBasicTimer timer_;
};

} // namespace orvia
