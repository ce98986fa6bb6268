#pragma once

class QWidget;

namespace orvia {

/// Scrolls every scroll area that holds `widget` so that it is on view, as
/// far as it fits.
void showInScrollArea(QWidget& widget);

} // namespace orvia
