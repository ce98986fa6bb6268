#pragma once

#include <QWidget>

#include "OrviaCore/Report.hpp"

namespace orvia {

/// One run of the report: the agent's mark, the project (or the short
/// session), the details line, the pauses when there were any, and the
/// outcome in its colour.
class ReportRow : public QWidget {
    Q_OBJECT
public:
    explicit ReportRow(const Report::RunSummary& run, QWidget* parent = nullptr);
};

} // namespace orvia
