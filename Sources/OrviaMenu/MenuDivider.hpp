#pragma once

#include <QWidget>

namespace orvia {

/// A thin line across the panel between its sections, padded like a row.
class MenuDivider : public QWidget {
    Q_OBJECT
public:
    explicit MenuDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvia
