#pragma once

#include <optional>

#include <QWidget>

#include "OrviaAgents/IntegrationStatus.hpp"

class QLabel;
class QMenu;
class QPushButton;

namespace orvia {

class AgentProvider;
class PaneView;
class StatusText;

/// One agent in the Agents pane: its logo and name, what the system does
/// with it, and the control its hook state calls for.
class AgentRow : public QWidget {
public:
    AgentRow(const AgentProvider& provider, PaneView& pane, QWidget* parent = nullptr);

    /// Shows the control for `status`; none means not known yet.
    void showStatus(std::optional<IntegrationStatus> status);
    /// The row's menu of a connected agent.
    QMenu* menu() const { return menu_; }

private:
    void reveal();

    const AgentProvider& provider_;
    PaneView& pane_;
    QWidget* connected_;
    QMenu* menu_;
    QPushButton* repair_;
    QLabel* missing_;
    QPushButton* connect_;
};

} // namespace orvia
