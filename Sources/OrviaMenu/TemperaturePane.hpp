#pragma once

#include "OrviaMenu/PaneView.hpp"

namespace orvia {

/// The heat at which agents pause and how long the machine may stay hot.
class TemperaturePane : public PaneView {
public:
    TemperaturePane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent = nullptr);
};

} // namespace orvia
