#pragma once

#include "OrviaMenu/PaneView.hpp"

class QCheckBox;

namespace orvia {

/// The master switch, local notifications, taskbar presence, opening at
/// login, the service with Start or Restart, and why the machine is held
/// awake now.
class GeneralPane : public PaneView {
public:
    GeneralPane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent = nullptr);

private:
    void changeLoginItem(bool on);

    QCheckBox* launchAtLogin_;
};

} // namespace orvia
