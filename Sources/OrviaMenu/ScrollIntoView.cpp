#include "OrviaMenu/ScrollIntoView.hpp"

#include <QScrollArea>

namespace orvia {

void showInScrollArea(QWidget& widget) {
    for (QWidget* above = widget.parentWidget(); above; above = above->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(above)) area->ensureWidgetVisible(&widget, 0, 0);
}

} // namespace orvia
