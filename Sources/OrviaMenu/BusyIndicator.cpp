#include "OrviaMenu/BusyIndicator.hpp"

#include <QPainter>
#include <QTimerEvent>

#include "OrviaMenu/TintColour.hpp"

namespace orvia {

namespace {
constexpr int stepMs = 50;
constexpr int stepDegrees = 30;
constexpr int arcDegrees = 270;
} // namespace

BusyIndicator::BusyIndicator(int side, QWidget* parent) : QWidget(parent), side_(side) {
    setObjectName(QStringLiteral("busyIndicator"));
    setFixedSize(side_, side_);
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize BusyIndicator::sizeHint() const {
    return {side_, side_};
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = qMax(1.5, side_ / 7.0);
    QPen pen(tintColour(Tint::secondary, palette()), width, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const QRectF ring = QRectF(rect()).adjusted(width, width, -width, -width);
    // Qt counts angles in sixteenths of a degree, anticlockwise; the arc turns clockwise.
    painter.drawArc(ring, -angle_ * 16, -arcDegrees * 16);
}

void BusyIndicator::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_.timerId()) return QWidget::timerEvent(event);
    angle_ = (angle_ + stepDegrees) % 360;
    update();
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start(stepMs, this);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

} // namespace orvia
