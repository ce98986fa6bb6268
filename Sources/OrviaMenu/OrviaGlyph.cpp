#include "OrviaMenu/OrviaGlyph.hpp"

#include <QPainter>
#include <QPen>

namespace orvia::OrviaGlyph {

namespace {
QPointF at(const QRectF& rect, qreal a, qreal b) { return {rect.x() + a * rect.width(), rect.y() + b * rect.height()}; }
} // namespace

QPainterPath cup(const QRectF& r) {
    QPainterPath path;
    path.moveTo(at(r, 0.16, 0.44));
    path.lineTo(at(r, 0.70, 0.44));
    path.lineTo(at(r, 0.70, 0.66));
    path.cubicTo(at(r, 0.70, 0.78), at(r, 0.63, 0.86), at(r, 0.54, 0.86));
    path.lineTo(at(r, 0.32, 0.86));
    path.cubicTo(at(r, 0.23, 0.86), at(r, 0.16, 0.78), at(r, 0.16, 0.66));
    path.closeSubpath();
    path.moveTo(at(r, 0.70, 0.50));
    path.cubicTo(at(r, 0.86, 0.50), at(r, 0.86, 0.70), at(r, 0.70, 0.70));
    return path;
}

QPainterPath steam(const QRectF& r) {
    QPainterPath path;
    path.moveTo(at(r, 0.43, 0.33));
    path.cubicTo(at(r, 0.35, 0.26), at(r, 0.51, 0.19), at(r, 0.43, 0.12));
    return path;
}

void draw(QPainter& painter, const QRectF& rect, bool withSteam, qreal lineWidth, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    QPen pen(colour, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(cup(rect));
    if (withSteam) {
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawPath(steam(rect));
    }
    painter.restore();
}

} // namespace orvia::OrviaGlyph
