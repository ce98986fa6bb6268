#pragma once

#include <QWidget>

namespace orvia {

class PlainLabel;
class StatusModel;

/// Progress and trouble under the panel's sections: the running tool's busy
/// label with a turning indicator, and the last error in red with a button
/// that dismisses it, each shown only while the model has one, the busy row
/// first.
class FeedbackRows : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackRows(QWidget* parent = nullptr);

    void refresh(const StatusModel& model);

signals:
    /// The user dismissed the error.
    void dismissError();

private:
    QWidget* busyRow_;
    PlainLabel* busyLabel_;
    QWidget* errorRow_;
    PlainLabel* errorLabel_;
};

} // namespace orvia
