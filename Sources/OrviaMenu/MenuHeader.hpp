#pragma once

#include <QWidget>

namespace orvia {

class PlainLabel;
class StatusModel;
class ToggleSwitch;

/// The top of the panel: "Orvia" over the one-line summary, and the master
/// switch, which edits only the configuration's `policy.enabled`.
class MenuHeader : public QWidget {
    Q_OBJECT
public:
    explicit MenuHeader(StatusModel& model, QWidget* parent = nullptr);

    /// Shows the model's state; emits no edit.
    void refresh();

private:
    StatusModel& model_;
    PlainLabel* subtitle_;
    ToggleSwitch* switch_;
};

} // namespace orvia
