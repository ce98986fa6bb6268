#pragma once

#include <chrono>

#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace orvia {

/// The window that holds the menu panel. Beside a tray icon it is a
/// frameless tool window placed by the icon, shown and hidden by clicks on
/// the icon, and hidden again on Escape or when another window takes the
/// focus; a dialog of its own (the lid confirmation) is part of it: the
/// panel stays open while it asks and takes the focus back once it closes. Where the desktop has no tray it is an ordinary window, the
/// application's main one, which only the user closes.
class PanelWindow : public QWidget {
    Q_OBJECT
public:
    enum class Mode { anchored, ordinary };

    explicit PanelWindow(Mode mode, QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    /// Moves the panel beside a tray that came (hidden until a click) or
    /// into a window of its own when the tray went (shown by the caller).
    void setMode(Mode mode);

    /// Puts `content` in the window, replacing (and deleting) the one before.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    /// Shows the panel by `anchor` (global coordinates of the tray icon; an
    /// empty rectangle means at the cursor) and gives it the focus. The
    /// content is held to the height of the free area of the screen it
    /// shows on.
    void showAt(QRect anchor);
    /// A click on the tray icon: hides the open panel, else shows it. The
    /// click that takes the focus from an open panel hides it before the
    /// click itself arrives; such a click does not show it again.
    void toggle(QRect anchor);
    /// Hides an anchored panel; an ordinary window stays.
    void dismiss();

    /// How long after a hide by focus loss a click still counts as the one
    /// that closed the panel.
    void setReopenGrace(std::chrono::milliseconds grace) { reopenGrace_ = grace; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// A dialog of the panel's content that is showing, if any.
    QWidget* openDialog() const;
    /// Anchored: moves the panel by its anchor, wholly on the free area.
    void place();

    Mode mode_;
    QPointer<QWidget> content_;
    QRect anchor_;
    QRect freeArea_;
    QElapsedTimer sinceFocusLoss_;
    std::chrono::milliseconds reopenGrace_{300};
};

/// Closes the open menu panel; does nothing when none is open (or when the
/// panel is the ordinary window of a desktop without a tray).
void dismissMenuPanel();

} // namespace orvia
