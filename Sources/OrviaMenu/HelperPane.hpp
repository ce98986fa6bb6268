#pragma once

#include "OrviaMenu/PaneView.hpp"

class QMessageBox;

namespace orvia {

/// The lid-closed helper: installing or removing it, running on battery
/// with the lid closed (after a confirmation), and the rules that always hold.
class HelperPane : public PaneView {
public:
    HelperPane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent = nullptr);

    /// The confirmation asked before running on battery, while it shows.
    QMessageBox* confirmation() const { return confirmBattery_; }

private:
    void askBattery();

    QMessageBox* confirmBattery_ = nullptr;
};

} // namespace orvia
