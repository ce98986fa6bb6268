#pragma once

#include <QPushButton>

namespace orvia {

/// The one button of a card that carries its main action (Allow, Set Up):
/// filled with the palette's accent, its title in the accent's text colour,
/// the fill darkened where needed so the title reads at 4.5:1 or better in
/// either palette. While it has the keyboard focus, a ring in the title's
/// colour shows inside its edge. It is the card's default button; the keys
/// that press it are bound by whoever owns the card.
class ProminentButton : public QPushButton {
    Q_OBJECT
public:
    explicit ProminentButton(const QString& title, QWidget* parent = nullptr);

    /// The fill for `palette`: its highlight, darkened until the highlighted
    /// text stands out from it by at least 4.5:1.
    static QColor fill(const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvia
