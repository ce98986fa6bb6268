#pragma once

#include <QString>
#include <QWidget>

#include "OrviaMenuModel/Tint.hpp"

namespace orvia {

/// One of the panel's status tiles: a symbol over a short title on a soft
/// rounded square, with a tooltip that explains it. Tiles side by side share
/// their row's width equally. Updated in place by `set`.
class StatusTile : public QWidget {
    Q_OBJECT
public:
    StatusTile(const QString& symbol, const QString& title, Tint tint, const QString& help, QWidget* parent = nullptr);

    /// Shows new contents; redraws only when something changed.
    void set(const QString& symbol, const QString& title, Tint tint, const QString& help);

    const QString& symbol() const { return symbol_; }
    const QString& title() const { return title_; }
    /// `none` draws the symbol in the text colour.
    Tint tint() const { return tint_; }
    const QString& help() const { return help_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QString title_;
    Tint tint_;
    QString help_;
};

} // namespace orvia
