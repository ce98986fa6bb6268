#pragma once

#include "OrviaMenu/PaneView.hpp"

namespace orvia {

/// How long the machine waits for an answer, for stuck runs and for the
/// network, and whether system updates are held off while agents run.
class SleepPane : public PaneView {
public:
    SleepPane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent = nullptr);
};

} // namespace orvia
