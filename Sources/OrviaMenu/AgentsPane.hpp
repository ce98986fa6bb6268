#pragma once

#include "OrviaMenu/PaneView.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

/// One row per agent with its hook state, and Connect All while two or more
/// agents could still be connected.
class AgentsPane : public PaneView {
public:
    AgentsPane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent = nullptr);

    /// Whether at least two agents are not connected or only partly.
    static bool canConnectMore(const StatusModel::Integrations& integrations);
};

} // namespace orvia
