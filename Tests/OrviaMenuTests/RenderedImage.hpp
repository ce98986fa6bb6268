#pragma once

#include <algorithm>
#include <cmath>

#include <QColor>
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

/// WCAG's contrast ratio of two opaque colours, from 1 to 21.
inline double contrastRatio(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

/// The number of pixels in `area` of the opaque `image` that stand out from
/// `background` by at least `ratio`.
inline int pixelsStandingOut(const QImage& image, const QColor& background, const QRect& area, double ratio = 3.0) {
    int count = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            count += contrastRatio(QColor(image.pixel(x, y)), background) >= ratio;
    return count;
}

/// The widget as drawn now, at its current size.
inline QImage rendered(QWidget& widget) {
    widget.ensurePolished();
    if (widget.layout()) widget.layout()->activate();
    return widget.grab().toImage();
}

} // namespace orvia::testing
