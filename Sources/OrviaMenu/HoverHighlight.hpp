#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace orvia {

/// Lights a row under the pointer: follows the pointer entering and leaving
/// `target` and, while it is over it and the highlight is enabled, paints a
/// soft rounded rectangle behind the target's own drawing. A disabled
/// highlight still follows the pointer but never lights up.
class HoverHighlight : public QObject {
    Q_OBJECT
public:
    HoverHighlight(QWidget* target, bool enabled);

    bool hovering() const { return hovering_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    /// Whether the rectangle shows now.
    bool isLit() const { return hovering_ && enabled_; }

signals:
    void hoveringChanged(bool hovering);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHovering(bool hovering);

    QPointer<QWidget> target_;
    bool enabled_;
    bool hovering_ = false;
};

} // namespace orvia
