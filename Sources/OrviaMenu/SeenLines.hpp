#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QRect>

class QWidget;

namespace orvia {

/// Which lines of a widget's text have been wholly on screen: a line counts
/// once its row lay inside what the widget shows, clipped by every parent
/// (a scroll area scrolled past it hides it too). Looks again when the
/// widget is shown or moved and when a scroll area above it scrolls; the
/// widget asks for a look when it lays out or scrolls its own lines.
class SeenLines : public QObject {
    Q_OBJECT
public:
    /// A row the widget draws: the line's index and its place in the widget.
    struct Row {
        qsizetype line;
        QRect rect;
    };
    using Rows = std::function<std::vector<Row>()>;

    SeenLines(QWidget& owner, Rows rows);

    /// `count` new lines, none of them seen.
    void reset(qsizetype count);
    /// Marks the lines whose rows lie wholly on view now.
    void look();
    /// Every line has been seen (true for no lines).
    bool all() const { return unseen_ == 0; }

signals:
    /// Another line was seen, or the lines were reset.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followScrollAreas();

    QWidget& owner_;
    Rows rows_;
    std::vector<bool> seen_;
    qsizetype unseen_ = 0;
};

} // namespace orvia
