#pragma once

#include <array>

#include <QWidget>

#include "OrviaKit/DaemonStatus.hpp"
#include "OrviaKit/OrviaConfig.hpp"

namespace orvia {

class StatusTile;

/// The four status tiles under the header: power, heat, lid, network.
class StatusTileRow : public QWidget {
    Q_OBJECT
public:
    explicit StatusTileRow(QWidget* parent = nullptr);

    void refresh(const DaemonStatus& status, const OrviaConfig& config);

    /// Power, heat, lid, network.
    const std::array<StatusTile*, 4>& tiles() const { return tiles_; }

private:
    std::array<StatusTile*, 4> tiles_{};
};

} // namespace orvia
