#pragma once

#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include "OrviaKit/DaemonStatus.hpp"
#include "OrviaMenu/MenuPanelActions.hpp"

namespace orvia {

class HoverHighlight;
class PlainLabel;
class RunLogo;
class StatusModel;

/// One agent run in the panel: its logo with a status dot, the project over
/// a detail line (and, while the run waits on a question, what it asks; every
/// outside piece written out as the request card writes it), and at the right its working time or, under the pointer,
/// pause or resume and a "⋯" menu. Updated in place for its run key, so the
/// pointer and an open menu survive a poll.
class RunRow : public QWidget {
    Q_OBJECT
public:
    RunRow(DaemonStatus::RunView view, StatusModel& model, const MenuPanelActions& actions, QWidget* parent = nullptr);

    const DaemonStatus::RunView& view() const { return view_; }
    void setView(DaemonStatus::RunView view);

    bool hovering() const;
    QMenu& actionsMenu() { return *menu_; }
    /// Opens the "⋯" menu under its button without waiting for it.
    void popupActionsMenu();

    // The "⋯" menu's entries.
    void openInTerminal();
    void showProjectFolder();
    void copySessionID();
    void forget();

private:
    void display();
    void showActions(bool shown);
    void pauseOrResume();

    DaemonStatus::RunView view_;
    StatusModel& model_;
    const MenuPanelActions& actions_;
    HoverHighlight* highlight_;
    RunLogo* logo_;
    PlainLabel* title_;
    PlainLabel* detail_;
    PlainLabel* question_;
    PlainLabel* duration_;
    QWidget* actionsBox_;
    QToolButton* pauseButton_;
    QToolButton* moreButton_;
    QMenu* menu_;
    QAction* terminalAction_;
    QAction* folderAction_;
};

} // namespace orvia
