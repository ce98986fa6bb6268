#include "OrviaMenu/SettingsFooter.hpp"

#include <QLabel>

#include "OrviaMenu/Metrics.hpp"
#include "OrviaMenu/TintColour.hpp"

namespace orvia {

QLabel* settingsFooter(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    label->setFont(Metrics::font(12));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tintColour(Tint::secondary, palette));
    label->setPalette(palette);
    return label;
}

} // namespace orvia
