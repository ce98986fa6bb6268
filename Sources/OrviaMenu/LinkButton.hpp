#pragma once

#include <QPushButton>

namespace orvia {

/// A button that reads as a link: no frame, the palette's link colour, 11
/// pixels, the pointing hand; it is no default button. Tab reaches it
/// (underlined while it has the focus), and Space or Return presses it:
/// Return goes no further, so it never answers for the panel's default.
class LinkButton : public QPushButton {
    Q_OBJECT
public:
    explicit LinkButton(const QString& title, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace orvia
