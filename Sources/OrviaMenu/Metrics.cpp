#include "OrviaMenu/Metrics.hpp"

#include <QApplication>

namespace orvia::Metrics {

QFont font(qreal size, QFont::Weight weight) {
    QFont result = QApplication::font();
    result.setPixelSize(qMax(1, qRound(size)));
    result.setWeight(weight);
    return result;
}

} // namespace orvia::Metrics
