#include "OrviaMenu/WindowHost.hpp"

#include <QApplication>
#include <QScreen>

namespace orvia {

namespace {

struct WindowKind {
    const char* title;
    QSize size;
};

const std::map<std::string, WindowKind>& kinds() {
    static const std::map<std::string, WindowKind> table = {
        {"report", {"Morning Report", QSize(640, 560)}},
        {"settings", {"Orvia Settings", QSize(760, 580)}},
    };
    return table;
}

void centre(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace

WindowHost::~WindowHost() {
    for (auto& [id, window] : windows_) delete window.data();
}

void WindowHost::setContent(const std::string& id, Content make) {
    contents_[id] = std::move(make);
}

bool WindowHost::open(const std::string& id) {
    const auto kind = kinds().find(id);
    if (kind == kinds().end()) return false;
    QPointer<QWidget>& window = windows_[id];
    if (!window) {
        const auto content = contents_.find(id);
        window = content != contents_.end() && content->second ? content->second() : new QWidget;
        window->setObjectName(QString::fromStdString(id));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QString::fromUtf8(kind->second.title));
        window->resize(kind->second.size);
        applyTaskbarPresence(window);
        centre(window);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

QWidget* WindowHost::window(const std::string& id) const {
    const auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.data();
}

bool WindowHost::anyVisible() const {
    for (const auto& [id, window] : windows_)
        if (window && window->isVisible()) return true;
    return false;
}

void WindowHost::setShowInTaskbar(bool show) {
    if (show == showInTaskbar_) return;
    showInTaskbar_ = show;
    for (const auto& [id, window] : windows_)
        if (window) applyTaskbarPresence(window);
}

void WindowHost::applyTaskbarPresence(QWidget* window) const {
    // Desktops leave utility (tool) windows out of the taskbar.
    const Qt::WindowType type = showInTaskbar_ ? Qt::Window : Qt::Tool;
    if (window->windowType() == type) return;
    const bool wasVisible = window->isVisible();
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | type);
    // New flags hide a shown window.
    if (wasVisible) window->show();
}

std::string WindowHost::visibleWindowLines() {
    std::string lines;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->width() > 400)
            lines += "window " + std::to_string(static_cast<unsigned long long>(widget->winId())) + "\n";
    return lines;
}

} // namespace orvia
