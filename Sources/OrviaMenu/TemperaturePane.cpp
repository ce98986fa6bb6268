#include "OrviaMenu/TemperaturePane.hpp"

#include "OrviaMenu/BoundControls.hpp"
#include "OrviaMenu/FormSection.hpp"
#include "OrviaMenuModel/PaneText.hpp"

namespace orvia {

TemperaturePane::TemperaturePane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent)
    : PaneView(model, environment, parent) {
    setObjectName(QStringLiteral("temperaturePane"));

    addReadingSection(QStringLiteral("currentTemperature"), QStringLiteral("Current temperature"), [](const StatusModel& shown) {
        return PaneText::currentTemperature(shown.status());
    });

    FormSection* settings = addSection();
    settings->addRow(QStringLiteral("Pause agents when the computer is"),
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
