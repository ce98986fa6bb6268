#include "OrviaMenu/PanelWindow.hpp"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "OrviaMenu/PanelPlacement.hpp"

namespace orvia {

PanelWindow::PanelWindow(Mode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
    setObjectName(QStringLiteral("menuPanelWindow"));
    setWindowTitle(QStringLiteral("Orvia"));
    if (mode_ == Mode::anchored) setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void PanelWindow::setMode(Mode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    // New flags hide the window; a panel by the tray waits for a click.
    setWindowFlags(mode_ == Mode::anchored ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                           : Qt::Window);
    sinceFocusLoss_.invalidate();
}

void PanelWindow::setContent(QWidget* content) {
    delete content_.data();
    content_ = content;
    if (content) layout()->addWidget(content);
}

void PanelWindow::showAt(QRect anchor) {
    QScreen* shownOn = screen();
    if (mode_ == Mode::anchored) {
        if (anchor.isEmpty()) anchor = QRect(QCursor::pos(), QSize(1, 1));
        shownOn = QGuiApplication::screenAt(anchor.center());
    }
    if (!shownOn) shownOn = QGuiApplication::primaryScreen();
    anchor_ = anchor;
    freeArea_ = shownOn ? shownOn->availableGeometry() : QRect();
    // Never taller than the screen's free area: the content scrolls instead.
    if (content_ && freeArea_.isValid()) content_->setMaximumHeight(freeArea_.height());
    adjustSize();
    place();
    show();
    raise();
    activateWindow();
}

void PanelWindow::place() {
    if (mode_ == Mode::anchored && freeArea_.isValid()) move(PanelPlacement::place(size(), anchor_, freeArea_));
}

void PanelWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Content that grew or shrank while open keeps the panel by its icon
    // and on the screen.
    if (isVisible()) place();
}

void PanelWindow::toggle(QRect anchor) {
    if (mode_ == Mode::anchored && isVisible()) {
        hide();
        return;
    }
    if (sinceFocusLoss_.isValid() && sinceFocusLoss_.elapsed() < reopenGrace_.count()) {
        sinceFocusLoss_.invalidate();
        return;
    }
    showAt(anchor);
}

void PanelWindow::dismiss() {
    if (mode_ == Mode::anchored) hide();
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
    if (mode_ == Mode::anchored && event->key() == Qt::Key_Escape) {
        hide();
        // Hiding took the focus too; that was no click on the icon.
        sinceFocusLoss_.invalidate();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PanelWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate && mode_ == Mode::anchored && isVisible()) {
        if (QWidget* dialog = openDialog()) {
            // Its own question took the focus: stay, and take it back after.
            dialog->installEventFilter(this);
        } else {
            hide();
            sinceFocusLoss_.start();
        }
    }
    return QWidget::event(event);
}

bool PanelWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
        watched->removeEventFilter(this);
        if (isVisible()) {
            raise();
            activateWindow();
        }
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* PanelWindow::openDialog() const {
    for (QWidget* child : findChildren<QWidget*>())
        if (child->isWindow() && child->isVisible() && child->windowType() == Qt::Dialog) return child;
    return nullptr;
}

void dismissMenuPanel() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* panel = qobject_cast<PanelWindow*>(widget);
        if (panel && panel->isVisible() && panel->mode() == PanelWindow::Mode::anchored) {
            panel->dismiss();
            return;
        }
    }
}

} // namespace orvia
