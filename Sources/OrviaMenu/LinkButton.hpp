#pragma once

#include <QPushButton>

namespace orvia {

/// A button that reads as a link: no frame, the palette's link colour, 11
/// pixels, the pointing hand; it takes no focus and is no default button.
class LinkButton : public QPushButton {
    Q_OBJECT
public:
    explicit LinkButton(const QString& title, QWidget* parent = nullptr);
};

} // namespace orvia
