#pragma once

#include <QImage>
#include <QLayout>
#include <QRect>
#include <QWidget>

namespace orvia::testing {

/// The number of pixels in `area` that are not fully transparent.
inline int inkIn(const QImage& image, const QRect& area) {
    int count = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x) count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

/// The smallest rectangle holding every pixel that is not fully transparent.
inline QRect inkBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

/// The widget as drawn now, at its current size.
inline QImage rendered(QWidget& widget) {
    widget.ensurePolished();
    if (widget.layout()) widget.layout()->activate();
    return widget.grab().toImage();
}

} // namespace orvia::testing
