#pragma once

#include <functional>
#include <optional>

#include <QAbstractButton>

namespace orvia {

class HoverHighlight;

/// A row of the panel that acts like a menu entry: its title at the left, an
/// optional shortcut hint at the right, lit under the pointer while enabled,
/// the whole row clickable. The hint binds no key; the panel binds keys
/// itself where it wants them.
class MenuItem : public QAbstractButton {
    Q_OBJECT
public:
    MenuItem(const QString& title, std::optional<QString> shortcut, bool isEnabled, std::function<void()> action,
             QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const std::optional<QString>& shortcutText() const { return shortcut_; }
    void setItemEnabled(bool enabled);
    HoverHighlight& highlight() { return *highlight_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int rowHeight = 22;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    std::optional<QString> shortcut_;
    HoverHighlight* highlight_;
};

} // namespace orvia
