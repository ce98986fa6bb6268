#pragma once

#include <optional>

#include <QWidget>

#include "OrviaMenu/SettingsEnvironment.hpp"
#include "OrviaMenuModel/SettingsPane.hpp"

class QLabel;
class QLineEdit;
class QListWidget;
class QVBoxLayout;

namespace orvia {

class PaneView;
class StatusModel;

/// The settings window: a sidebar of the panes in groups with a search field
/// that narrows it by title and keywords, and the selected pane beside it.
/// The search never changes which pane is shown.
class SettingsWindow : public QWidget {
public:
    SettingsWindow(StatusModel& model, SettingsEnvironment environment,
                   std::optional<SettingsPane> initial = std::nullopt, QWidget* parent = nullptr);

    SettingsPane selection() const { return selection_; }
    void select(SettingsPane pane);
    /// The panes the sidebar lists now, in order.
    std::vector<SettingsPane> listedPanes() const;
    PaneView* detail() const { return detail_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillSidebar();
    void markSelection();
    void showDetail();

    StatusModel& model_;
    SettingsEnvironment environment_;
    SettingsPane selection_;
    QLineEdit* search_;
    QListWidget* sidebar_;
    QLabel* title_;
    QVBoxLayout* detailLayout_;
    PaneView* detail_ = nullptr;
};

/// The view of one pane, made afresh with its initial state.
PaneView* makePane(SettingsPane pane, StatusModel& model, const SettingsEnvironment& environment);

} // namespace orvia
