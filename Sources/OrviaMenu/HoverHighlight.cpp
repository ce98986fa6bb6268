#include "OrviaMenu/HoverHighlight.hpp"

#include <QEvent>
#include <QPainter>

#include "OrviaMenu/TintColour.hpp"

namespace orvia {

namespace {
constexpr qreal highlightCornerRadius = 5;
constexpr qreal highlightFillOpacity = 0.1;
} // namespace

HoverHighlight::HoverHighlight(QWidget* target, bool enabled) : QObject(target), target_(target), enabled_(enabled) {
    target->installEventFilter(this);
}

void HoverHighlight::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (target_) target_->update();
}

void HoverHighlight::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    if (target_) target_->update();
    emit hoveringChanged(hovering);
}

bool HoverHighlight::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_) return false;
    switch (event->type()) {
    case QEvent::Enter: setHovering(true); break;
    // A hidden row gets no Leave; it is no longer under the pointer either way.
    case QEvent::Leave:
    case QEvent::Hide: setHovering(false); break;
    case QEvent::Paint:
        if (isLit()) {
            // Painted first, the target's own drawing lands on top.
            QPainter painter(target_);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(primaryFill(target_->palette(), highlightFillOpacity));
            painter.drawRoundedRect(QRectF(target_->rect()), highlightCornerRadius, highlightCornerRadius);
        }
        break;
    default: break;
    }
    return false;
}

} // namespace orvia
