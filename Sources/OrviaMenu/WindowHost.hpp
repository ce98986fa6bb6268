#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace orvia {

/// The application's two windows, "report" and "settings", each opened by
/// id: made when first asked for, centred on the screen, and brought to the
/// front when already open. A closed window is gone until asked for again.
class WindowHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WindowHost() override;

    using Content = std::function<QWidget*()>;
    /// Makes what window `id` shows; without it the window opens empty.
    void setContent(const std::string& id, Content make);

    /// Opens the window `id`; false for an id that names no window.
    bool open(const std::string& id);
    /// The open window `id`, or none.
    QWidget* window(const std::string& id) const;
    /// Whether any of the windows is visible.
    bool anyVisible() const;

    /// Whether the windows show in the desktop's taskbar (off by default):
    /// applied to the open ones at once and to those opened later.
    void setShowInTaskbar(bool show);
    bool showInTaskbar() const { return showInTaskbar_; }

    /// "window <number>" lines, one per visible top-level window wider than
    /// 400 pixels, as the launch prints them after an open request.
    static std::string visibleWindowLines();

private:
    void applyTaskbarPresence(QWidget* window) const;

    std::map<std::string, QPointer<QWidget>> windows_;
    std::map<std::string, Content> contents_;
    bool showInTaskbar_ = false;
};

} // namespace orvia
