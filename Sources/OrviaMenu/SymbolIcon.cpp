#include "OrviaMenu/SymbolIcon.hpp"

#include <map>
#include <memory>
#include <tuple>

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace orvia::SymbolIcon {

namespace {

QString resourcePath(const QString& name) {
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

/// The parsed document of each symbol, read once; none for an unknown name.
QSvgRenderer* renderer(const QString& name) {
    static std::map<QString, std::unique_ptr<QSvgRenderer>> documents;
    auto found = documents.find(name);
    if (found == documents.end()) {
        std::unique_ptr<QSvgRenderer> parsed;
        if (QFile::exists(resourcePath(name))) {
            parsed = std::make_unique<QSvgRenderer>(resourcePath(name));
            if (!parsed->isValid()) parsed.reset();
        }
        found = documents.emplace(name, std::move(parsed)).first;
    }
    return found->second.get();
}

QRectF fitted(const QSizeF& natural, const QRectF& into) {
    QSizeF size = natural.isEmpty() ? into.size() : natural.scaled(into.size(), Qt::KeepAspectRatio);
    QRectF result(QPointF(), size);
    result.moveCenter(into.center());
    return result;
}

QImage render(QSvgRenderer& document, const QColor& colour, int pixels) {
    QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    document.render(&painter, fitted(document.viewBoxF().size(), QRectF(0, 0, pixels, pixels)));
    // The drawing's own colour is ignored: its coverage takes the tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), colour);
    painter.end();
    return result;
}

} // namespace

bool exists(const QString& name) {
    return renderer(name) != nullptr;
}

QImage image(const QString& name, const QColor& colour, qreal side, qreal devicePixelRatio) {
    QSvgRenderer* document = renderer(name);
    if (!document) return {};
    const int pixels = qMax(1, qRound(side * devicePixelRatio));
    static std::map<std::tuple<QString, QRgb, int>, QImage> cache;
    const auto key = std::make_tuple(name, colour.rgba(), pixels);
    auto found = cache.find(key);
    if (found == cache.end()) found = cache.emplace(key, render(*document, colour, pixels)).first;
    QImage result = found->second;
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon icon(const QString& name, const QColor& colour, qreal side) {
    if (!exists(name)) return {};
    QIcon result;
    for (const qreal ratio : {1.0, 2.0}) result.addPixmap(QPixmap::fromImage(image(name, colour, side, ratio)));
    return result;
}

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal side = qMin(rect.width(), rect.height());
    const QImage drawn = image(name, colour, side, ratio);
    if (drawn.isNull()) return;
    QRectF target(QPointF(), QSizeF(side, side));
    target.moveCenter(rect.center());
    painter.drawImage(target, drawn);
}

} // namespace orvia::SymbolIcon
