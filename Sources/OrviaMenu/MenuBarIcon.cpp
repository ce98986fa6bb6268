#include "OrviaMenu/MenuBarIcon.hpp"

#include <map>
#include <utility>

#include <QFont>
#include <QPainter>

#include "OrviaMenu/OrviaGlyph.hpp"

namespace orvia::MenuBarIcon {

namespace {

QImage render(MenuBarIconState state, const QColor& colour) {
    QImage result(points * scale, points * scale, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.scale(scale, scale);
    paint(painter, state, colour);
    painter.end();
    result.setDevicePixelRatio(scale);
    return result;
}

} // namespace

QColor outlineFor(const QColor& colour) {
    return colour.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
}

void paint(QPainter& painter, MenuBarIconState state, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, points, points);
    const bool steam = state != MenuBarIconState::idle;
    // The tray's colour is the desktop's, not ours: a rim of the opposite
    // lightness under every stroke keeps the cup visible on light and dark
    // panels alike.
    const QColor rim = outlineFor(colour);
    OrviaGlyph::draw(painter, square, steam, lineWidth + 2 * outlineWidth, rim);
    OrviaGlyph::draw(painter, square, steam, lineWidth, colour);
    if (state == MenuBarIconState::attention) {
        // A dot at the top trailing corner, moved 1 left and 2 down.
        const qreal dot = 5.5;
        const QRectF spot(points - dot - 1, 2, dot, dot);
        painter.setPen(Qt::NoPen);
        painter.setBrush(rim);
        painter.drawEllipse(spot.adjusted(-outlineWidth, -outlineWidth, outlineWidth, outlineWidth));
        painter.setBrush(colour);
        painter.drawEllipse(spot);
    }
    painter.restore();
}

const QImage& image(MenuBarIconState state, const QColor& colour) {
    // Only the main thread draws the tray, so the cache needs no lock.
    static std::map<std::pair<int, QRgb>, QImage> cache;
    const auto key = std::make_pair(static_cast<int>(state), colour.rgba());
    auto found = cache.find(key);
    if (found == cache.end()) found = cache.emplace(key, render(state, colour)).first;
    return found->second;
}

QImage withBadge(const QImage& base, const QString& text) {
    if (text.isEmpty()) return base;
    QImage result = base.copy();
    result.setDevicePixelRatio(base.devicePixelRatio());
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = points;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(8);
    font.setBold(true);
    painter.setFont(font);
    const qreal width = std::max<qreal>(9, painter.fontMetrics().horizontalAdvance(text) + 4);
    const QRectF badge(side - width, side - 9, width, 9);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xD0, 0x30, 0x30));
    painter.drawRoundedRect(badge, 4.5, 4.5);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
    return result;
}

} // namespace orvia::MenuBarIcon
