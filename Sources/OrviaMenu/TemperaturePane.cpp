#include "OrviaMenu/TemperaturePane.hpp"

#include "OrviaMenu/BoundControls.hpp"
#include "OrviaMenu/FormSection.hpp"
#include "OrviaMenuModel/PaneText.hpp"

namespace orvia {

TemperaturePane::TemperaturePane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent)
    : PaneView(model, environment, parent) {
    setObjectName(QStringLiteral("temperaturePane"));

    FormSection* current = addSection();
    current->setObjectName(QStringLiteral("currentTemperatureSection"));
    QLabel* reading = plainLabel(QString());
    reading->setObjectName(QStringLiteral("currentTemperature"));
    current->addRow(QStringLiteral("Current temperature"), reading);
    onRefresh([&model, current, reading] {
        const auto text = PaneText::currentTemperature(model.status());
        reading->setText(QString::fromStdString(text.value_or("")));
        current->setVisible(text.has_value());
    });

    FormSection* settings = addSection();
    settings->addRow(QStringLiteral("Pause agents when the Mac is"),
                     boundPicker<ThermalLevel>(*this, bind(model, policyField(&PolicySettings::maxThermal)),
                                               {{QStringLiteral("Warm"), ThermalLevel::fair},
                                                {QStringLiteral("Hot"), ThermalLevel::serious}},
                                               QStringLiteral("maxThermal")));
    settings->addRow(QStringLiteral("If it stays hot, sleep after"),
                     boundPicker(*this, bind(model, policyField(&PolicySettings::thermalSleepAfter)),
                                 minutePickerOptions({5, 10, 20, 30}), QStringLiteral("thermalSleepAfter")));
    settings->setFooter(QStringLiteral(
        "Applies with the lid closed. At critical temperature the helper forces sleep, whatever these settings say."));
}

} // namespace orvia
