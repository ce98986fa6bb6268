#include "OrviaMenu/ActivitySection.hpp"

#include "OrviaMenu/FormSection.hpp"
#include "OrviaMenu/PaneView.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

void addActivitySection(PaneView& pane) {
    FormSection* section = pane.addSection();
    section->setObjectName(QStringLiteral("activitySection"));
    QLabel* busyText = plainLabel(QString());
    busyText->setObjectName(QStringLiteral("activityBusy"));
    QWidget* busyRow = hRow({smallSpinner(), busyText}, 8);
    QLabel* errorText = plainLabel(QString());
    errorText->setObjectName(QStringLiteral("activityError"));
    errorText->setWordWrap(true);
    makeErrorStyle(errorText);
    QLabel* errorSign = symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), Tint::red);
    QWidget* errorRow = hRow({errorSign, errorText}, 6);
    section->addWidget(busyRow);
    section->addWidget(errorRow);

    StatusModel& model = pane.model();
    pane.onRefresh([&model, section, busyRow, busyText, errorRow, errorText] {
        const auto& busy = model.busy();
        const auto& error = model.lastError();
        busyText->setText(QString::fromStdString(busy.value_or("")));
        errorText->setText(QString::fromStdString(error.value_or("")));
        busyRow->setVisible(busy.has_value());
        errorRow->setVisible(error.has_value());
        section->setVisible(busy || error);
    });
}

} // namespace orvia
