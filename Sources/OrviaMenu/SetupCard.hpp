#pragma once

#include <QPushButton>
#include <QWidget>

namespace orvia {

class StatusModel;

/// Stands in for the panel's live sections while the service does not
/// answer: what Orvia does, and "Set Up", which runs the tool's one-step
/// setup. The button waits while any tool run is in progress.
class SetupCard : public QWidget {
    Q_OBJECT
public:
    explicit SetupCard(StatusModel& model, QWidget* parent = nullptr);

    /// Follows the model's busy state.
    void refresh();

private:
    StatusModel& model_;
    QPushButton* button_;
};

} // namespace orvia
