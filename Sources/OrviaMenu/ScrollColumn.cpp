#include "OrviaMenu/ScrollColumn.hpp"

#include <QEvent>
#include <QScrollBar>

namespace orvia {

ScrollColumn::ScrollColumn(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Keys reach the area through the panel, not by Tab.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
}

QSize ScrollColumn::sizeHint() const {
    const QWidget* content = widget();
    if (!content) return QScrollArea::sizeHint();
    // The width is the column's own: the panel's width is fixed.
    const int width = this->width() > 0 ? this->width() : content->sizeHint().width();
    const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    return {content->sizeHint().width(), height};
}

QSize ScrollColumn::minimumSizeHint() const {
    // Room for a line; the rest scrolls.
    return {widget() ? widget()->minimumSizeHint().width() : 0, fontMetrics().lineSpacing()};
}

bool ScrollColumn::eventFilter(QObject* watched, QEvent* event) {
    // The content laid itself out anew: the column asks for its new height.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace orvia
