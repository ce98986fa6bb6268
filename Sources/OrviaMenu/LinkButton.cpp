#include "OrviaMenu/LinkButton.hpp"

#include "OrviaMenu/Metrics.hpp"

namespace orvia {

LinkButton::LinkButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setFlat(true);
    setAutoDefault(false);
    setFocusPolicy(Qt::NoFocus);
    setFont(Metrics::font(11));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: palette(link); }"));
}

} // namespace orvia
