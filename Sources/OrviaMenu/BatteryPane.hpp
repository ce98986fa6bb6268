#pragma once

#include "OrviaMenu/PaneView.hpp"

namespace orvia {

/// The battery level below which the machine is let sleep on battery.
class BatteryPane : public PaneView {
public:
    BatteryPane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent = nullptr);

    /// The floor as a slider position.
    double floor() const;
    /// A slider position: stored as the nearest multiple of 5, and only when
    /// that differs from the stored floor.
    void setFloor(double value);
};

} // namespace orvia
