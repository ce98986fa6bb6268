#include "OrviaMenu/StatusTileRow.hpp"

#include <QHBoxLayout>

#include "OrviaMenu/Metrics.hpp"
#include "OrviaMenu/StatusTile.hpp"
#include "OrviaMenuModel/MenuHeaderText.hpp"

namespace orvia {

StatusTileRow::StatusTileRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statusTiles"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Metrics::rowHPad, 8, Metrics::rowHPad, 0);
    row->setSpacing(6);
    const char* names[] = {"powerTile", "heatTile", "lidTile", "networkTile"};
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        tiles_[i] = new StatusTile({}, {}, Tint::none, {}, this);
        tiles_[i]->setObjectName(QString::fromLatin1(names[i]));
        row->addWidget(tiles_[i], 1);
    }
}

void StatusTileRow::refresh(const DaemonStatus& status, const OrviaConfig& config) {
    const auto shown = MenuHeaderText::tiles(status, config);
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        tiles_[i]->set(QString::fromStdString(shown[i].symbol), QString::fromStdString(shown[i].title), shown[i].tint,
                       QString::fromStdString(shown[i].help));
}

} // namespace orvia
