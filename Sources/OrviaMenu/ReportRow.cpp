#include "OrviaMenu/ReportRow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "OrviaMenu/AgentLogo.hpp"
#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenuModel/ReportText.hpp"

namespace orvia {

namespace {
constexpr int reportLogoSize = 22;
constexpr qreal captionSize = 11;
} // namespace

ReportRow::ReportRow(const Report::RunSummary& run, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reportRow"));
    setProperty("runKey", QString::fromStdString(run.id()));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);
    layout->addWidget(new AgentLogo(run.run.agent, reportLogoSize), 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    QLabel* title = new PlainLabel(QString::fromStdString(ReportText::rowTitle(run)), 13);
    title->setObjectName(QStringLiteral("rowTitle"));
    lines->addWidget(title);
    QLabel* details =
        new PlainLabel(QString::fromStdString(ReportText::rowDetails(run)), captionSize, Tint::secondary);
    details->setObjectName(QStringLiteral("rowDetails"));
    lines->addWidget(details);
    if (!run.pauses.empty()) {
        QLabel* pauses =
            new PlainLabel(QString::fromStdString(ReportText::rowPauses(run)), captionSize, Tint::orange);
        pauses->setObjectName(QStringLiteral("rowPauses"));
        pauses->setWordWrap(true);
        lines->addWidget(pauses);
    }
    layout->addLayout(lines, 1);

    QLabel* outcome = new PlainLabel(QString::fromStdString(ReportText::outcome(run.outcome)), 13,
                                         ReportText::outcomeTint(run.outcome));
    outcome->setObjectName(QStringLiteral("rowOutcome"));
    layout->addWidget(outcome, 0, Qt::AlignVCenter);
}

} // namespace orvia
