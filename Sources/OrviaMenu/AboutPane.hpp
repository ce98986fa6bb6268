#pragma once

#include "OrviaMenu/PaneView.hpp"

namespace orvia {

/// The running version, whether the service and the helper are there, and
/// the journal and logs.
class AboutPane : public PaneView {
public:
    AboutPane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent = nullptr);
};

} // namespace orvia
