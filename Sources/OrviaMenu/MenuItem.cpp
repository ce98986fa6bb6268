#include "OrviaMenu/MenuItem.hpp"

#include <QPainter>

#include "OrviaMenu/HoverHighlight.hpp"
#include "OrviaMenu/Metrics.hpp"
#include "OrviaMenu/TintColour.hpp"

namespace orvia {

MenuItem::MenuItem(const QString& title, std::optional<QString> shortcut, bool isEnabled, std::function<void()> action,
                   QWidget* parent)
    : QAbstractButton(parent), title_(title), shortcut_(std::move(shortcut)), highlight_(new HoverHighlight(this, isEnabled)) {
    // The title is drawn here, not given to setText, which would read "&"
    // as a mnemonic.
    setAccessibleName(title);
    setFont(Metrics::font(13));
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setEnabled(isEnabled);
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void MenuItem::setItemEnabled(bool enabled) {
    setEnabled(enabled);
    highlight_->setEnabled(enabled);
}

QSize MenuItem::sizeHint() const {
    int width = 2 * Metrics::rowHPad + fontMetrics().horizontalAdvance(title_);
    if (shortcut_) width += 16 + fontMetrics().horizontalAdvance(*shortcut_);
    return {width, rowHeight};
}

QSize MenuItem::minimumSizeHint() const {
    return sizeHint();
}

void MenuItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect().adjusted(Metrics::rowHPad, 0, -Metrics::rowHPad, 0);
    painter.setPen(tintColour(isEnabled() ? Tint::none : Tint::tertiary, palette()));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
    if (shortcut_) {
        painter.setPen(tintColour(Tint::tertiary, palette()));
        painter.drawText(area, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, *shortcut_);
    }
}

} // namespace orvia
