#pragma once

#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "OrviaKit/DaemonStatus.hpp"
#include "OrviaMenu/MenuPanelActions.hpp"

namespace orvia {

class PlainLabel;
class StatusModel;
class ToggleSwitch;

/// The "Keep Awake" section: a stay-awake hold chosen from a pull-down (or
/// its end time and a stop button while it runs), and the "Lid Closed on
/// Battery" switch, which asks before it turns on and never before it turns
/// off. Shows only what the latest status and configuration say.
class KeepAwakeSection : public QWidget {
    Q_OBJECT
public:
    KeepAwakeSection(StatusModel& model, const MenuPanelActions& actions, QWidget* parent = nullptr);

    void refresh(const DaemonStatus& status);

    /// The pull-down's entries: minutes and title.
    static const std::vector<std::pair<int, QString>>& stayAwakeChoices();
    QMenu& stayAwakeMenu() { return *menu_; }
    /// Opens the pull-down without waiting for it.
    void popupStayAwakeMenu();
    /// The confirmation while it shows.
    QMessageBox* lidConfirmation() const { return confirmation_ && confirmation_->isVisible() ? confirmation_.data() : nullptr; }

private:
    void chooseStayAwake(int minutes);
    void lidSwitchClicked(bool on);
    void askLidOnBattery();

    StatusModel& model_;
    const MenuPanelActions& actions_;
    QPushButton* offButton_;
    QMenu* menu_;
    PlainLabel* until_;
    QToolButton* stopButton_;
    QPushButton* installHelper_;
    ToggleSwitch* lidSwitch_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace orvia
