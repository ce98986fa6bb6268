#pragma once

#include <optional>

#include <QWidget>

#include "OrviaCore/Report.hpp"

class QAbstractButton;
class QButtonGroup;
class QStackedWidget;
class QVBoxLayout;

namespace orvia {

class StatusModel;

/// The "Morning Report" window: a choice of 12 hours, 24 hours or 7 days,
/// and the report of that period as the model publishes it: a summary, one
/// row per run, and the guards and sleeps. It asks the model for its period
/// when shown and whenever the choice changes. It only shows a report loaded
/// for the period it shows; when the model holds one of another period (a
/// load that failed, or the menu's 12-hour load), it loads its own again and
/// shows "Report Unavailable" only when that load fails.
class ReportWindow : public QWidget {
    Q_OBJECT
public:
    explicit ReportWindow(StatusModel& model, double hours = 12, QWidget* parent = nullptr);

    double hours() const { return hours_; }
    /// Chooses the period, as the picker does.
    void setHours(double hours);

    /// What the window shows now.
    enum class Page { waiting, unavailable, report };
    Page page() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void loadFinished(double hours, bool succeeded);
    void refresh();
    void showReport(const Report& report);

    StatusModel& model_;
    double hours_;
    /// A load of `hours_` is out.
    bool loading_ = false;
    /// The last load of `hours_` failed.
    bool failed_ = false;
    /// The report the page was last built from.
    std::optional<Report> drawn_;

    QButtonGroup* periods_;
    QStackedWidget* pages_;
    QWidget* waitingPage_;
    QWidget* unavailablePage_;
    QWidget* reportPage_;
    QVBoxLayout* sections_;
};

} // namespace orvia
