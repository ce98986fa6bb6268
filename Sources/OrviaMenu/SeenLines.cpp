#include "OrviaMenu/SeenLines.hpp"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QRegion>
#include <QScrollBar>
#include <QWidget>

namespace orvia {

SeenLines::SeenLines(QWidget& owner, Rows rows) : QObject(&owner), owner_(owner), rows_(std::move(rows)) {
    owner_.installEventFilter(this);
}

void SeenLines::reset(qsizetype count) {
    seen_.assign(std::size_t(count), false);
    unseen_ = count;
    emit changed();
}

void SeenLines::look() {
    // What paint events can reach: the widget's rectangle clipped by its
    // parents up to the window; nothing while it is hidden.
    const QRegion onView = owner_.visibleRegion();
    if (onView.isEmpty()) return;
    bool more = false;
    for (const Row& row : rows_()) {
        if (row.line < 0 || row.line >= qsizetype(seen_.size()) || seen_[std::size_t(row.line)]) continue;
        if (!(QRegion(row.rect) - onView).isEmpty()) continue;
        seen_[std::size_t(row.line)] = true;
        --unseen_;
        more = true;
    }
    if (more) emit changed();
}

void SeenLines::followScrollAreas() {
    for (QWidget* above = owner_.parentWidget(); above; above = above->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(above);
        if (!area) continue;
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
            connect(bar, &QScrollBar::valueChanged, this, &SeenLines::look, Qt::UniqueConnection);
            connect(bar, &QScrollBar::rangeChanged, this, &SeenLines::look, Qt::UniqueConnection);
        }
    }
}

bool SeenLines::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &owner_ && (event->type() == QEvent::Show || event->type() == QEvent::Move)) {
        if (event->type() == QEvent::Show) followScrollAreas();
        look();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvia
