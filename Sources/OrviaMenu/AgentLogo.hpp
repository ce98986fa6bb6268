#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include "OrviaCore/AgentKind.hpp"

namespace orvia {

/// An agent's mark in a square of side `size`: the predefined agents' marks
/// (template marks in the text colour, Claude Code's in its own), any other
/// kind the "terminal" symbol at 0.8 of the side, centred.
class AgentLogo : public QWidget {
    Q_OBJECT
public:
    AgentLogo(AgentKind kind, int size, QWidget* parent = nullptr);

    const AgentKind& kind() const { return kind_; }
    void setKind(AgentKind kind);

    /// Draws the logo of `kind` into the square `rect`, templates in `foreground`.
    static void paint(QPainter& painter, const QRectF& rect, const AgentKind& kind, const QColor& foreground);
    /// The logo as an image `side` by `side` device-independent pixels.
    static QImage image(const AgentKind& kind, int side, const QColor& foreground, qreal devicePixelRatio = 1);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AgentKind kind_;
};

} // namespace orvia
