#include "OrviaMenu/AgentLogo.hpp"

#include <QPainter>

#include "OrviaMenu/BrandLogo.hpp"
#include "OrviaMenu/SymbolIcon.hpp"

namespace orvia {

namespace {
constexpr qreal fallbackScale = 0.8;
}

AgentLogo::AgentLogo(AgentKind kind, int size, QWidget* parent) : QWidget(parent), kind_(std::move(kind)) {
    setFixedSize(size, size);
}

void AgentLogo::setKind(AgentKind kind) {
    if (kind == kind_) return;
    kind_ = std::move(kind);
    update();
}

void AgentLogo::paint(QPainter& painter, const QRectF& rect, const AgentKind& kind, const QColor& foreground) {
    const BrandLogo::Mark* mark = BrandLogo::image(kind);
    if (!mark) {
        QRectF symbol(QPointF(), rect.size() * fallbackScale);
        symbol.moveCenter(rect.center());
        SymbolIcon::paint(painter, symbol, QStringLiteral("terminal"), foreground);
        return;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int pixels = qMax(1, qRound(qMin(rect.width(), rect.height()) * ratio));
    QImage drawn(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter inner(&drawn);
        inner.setRenderHint(QPainter::Antialiasing);
        mark->document->render(&inner, QRectF(0, 0, pixels, pixels));
        if (mark->isTemplate) {
            inner.setCompositionMode(QPainter::CompositionMode_SourceIn);
            inner.fillRect(drawn.rect(), foreground);
        }
    }
    drawn.setDevicePixelRatio(ratio);
    QRectF target(QPointF(), QSizeF(pixels / ratio, pixels / ratio));
    target.moveCenter(rect.center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, drawn);
}

QImage AgentLogo::image(const AgentKind& kind, int side, const QColor& foreground, qreal devicePixelRatio) {
    QImage result(qRound(side * devicePixelRatio), qRound(side * devicePixelRatio), QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    paint(painter, QRectF(0, 0, side, side), kind, foreground);
    return result;
}

void AgentLogo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), kind_, palette().color(QPalette::WindowText));
}

} // namespace orvia
