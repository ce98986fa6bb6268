#pragma once

#include <map>
#include <string>

#include <QVBoxLayout>
#include <QWidget>

#include "OrviaMenu/MenuPanelActions.hpp"

namespace orvia {

class ApprovalCard;
class FeedbackRows;
class KeepAwakeSection;
class MenuHeader;
class MenuItem;
class PlainLabel;
class RunRow;
class ScrollColumn;
class SetupCard;
class StatusModel;
class StatusTileRow;

/// The panel that opens from the tray icon: header and status tiles, the
/// service's notes, the requests waiting for approval (in the order they
/// came, each answered by a click or by keys: Tab to its Deny or Allow, then
/// Space or Return), the agent runs, the keep-awake controls,
/// progress and errors, and the footer. The requests and runs scroll (by the
/// wheel, or by the arrows, Page Up and Page Down, Home and End while the
/// panel has the keys) when the panel is given less than their height; the
/// rest stays on view. Follows the status model, updating
/// its rows and cards in place by run key and ticket id; while the service
/// does not answer, a setup card takes the place of the live sections.
/// Windows, closing the panel and quitting are left to its host.
class MenuPanel : public QWidget {
    Q_OBJECT
public:
    MenuPanel(StatusModel& model, MenuPanelActions actions, QWidget* parent = nullptr);
    ~MenuPanel() override;

    /// Shows the model's state now (also done on every change it announces).
    void refresh();

    /// The runs in the order of the status list, the requests in the order
    /// they came.
    std::vector<RunRow*> runRows() const;
    std::vector<ApprovalCard*> approvalCards() const;
    KeepAwakeSection& keepAwake() { return *keepAwake_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshRuns();
    void refreshApprovals();
    void chainCardKeys();
    void openWindow(const std::string& id);
    void dismiss();

    StatusModel& model_;
    MenuPanelActions actions_;

    MenuHeader* header_;
    StatusTileRow* tiles_;
    ScrollColumn* scroll_;
    PlainLabel* notes_;
    QWidget* approvalsSection_;
    QVBoxLayout* approvalsList_;
    PlainLabel* approvalsLeftOut_;
    std::map<std::string, ApprovalCard*> cards_;
    QWidget* agentsSection_;
    PlainLabel* noAgents_;
    QVBoxLayout* runsList_;
    std::map<std::string, RunRow*> rows_;
    QWidget* keepAwakeSection_;
    KeepAwakeSection* keepAwake_;
    QWidget* setupSection_;
    SetupCard* setupCard_;
    FeedbackRows* feedback_;
    MenuItem* reportItem_;
    MenuItem* sleepItem_;
};

} // namespace orvia
