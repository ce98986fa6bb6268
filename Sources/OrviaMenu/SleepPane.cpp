#include "OrviaMenu/SleepPane.hpp"

#include "OrviaMenu/BoundControls.hpp"
#include "OrviaMenu/FormSection.hpp"

namespace orvia {

namespace {

std::vector<PickerOption<double>> secondOptions(const std::vector<int>& seconds) {
    std::vector<PickerOption<double>> options;
    for (int n : seconds) options.push_back({QString::number(n) + QStringLiteral(" seconds"), double(n)});
    return options;
}

} // namespace

SleepPane::SleepPane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent)
    : PaneView(model, environment, parent) {
    setObjectName(QStringLiteral("sleepPane"));

    FormSection* waiting = addSection(QStringLiteral("Waiting for You"));
    // Only the grace at the machine: the phone's own wait is not this pane's.
    waiting->addRow(QStringLiteral("Keep the computer awake for"),
                    boundPicker(*this, bind(model, policyField(&PolicySettings::permissionGrace)),
                                minutePickerOptions({2, 5, 10}), QStringLiteral("permissionGrace")));
    waiting->setFooter(QStringLiteral("When an agent asks for permission, Orvia waits this long for your answer, at "
                                      "the computer or from your phone, then lets the computer sleep."));

    FormSection* stuck = addSection(QStringLiteral("Stuck Runs"));
    stuck->addRow(QStringLiteral("Pause runs that look stuck after"),
                  boundPicker(*this, bind(model, policyField(&PolicySettings::stuckAfter)),
                              minutePickerOptions({10, 20, 30, 60}), QStringLiteral("stuckAfter")));
    stuck->setFooter(QStringLiteral("A run looks stuck when no files change and the same tool call keeps repeating."));

    FormSection* network = addSection(QStringLiteral("Network"));
    network->addRow(QStringLiteral("Pause agents when offline for"),
                    boundPicker(*this, bind(model, policyField(&PolicySettings::networkPauseAfter)),
                                secondOptions({10, 20, 60, 120}), QStringLiteral("networkPauseAfter")));
    network->addRow(QStringLiteral("Stop waiting for the network after"),
                    boundPicker(*this, bind(model, policyField(&PolicySettings::networkWaitMax)),
                                minutePickerOptions({15, 30, 60, 120}), QStringLiteral("networkWaitMax")));

    FormSection* updates = addSection(QStringLiteral("System Updates"));
    QWidget* label = twoLineLabel(QStringLiteral("Hold off system updates while agents run"), QString(),
                                  QStringLiteral("deferOSUpdates"));
    auto* detail = label->findChild<QLabel*>(QStringLiteral("deferOSUpdatesDetail"));
    QCheckBox* defer =
        boundSwitch(*this, bind(model, policyField(&PolicySettings::deferOSUpdates)), QStringLiteral("deferOSUpdates"));
    updates->addRow(label, defer);
    onRefresh([this, detail, defer] {
        const bool helper = helperInstalled();
        detail->setText(helper ? QStringLiteral("Automatic installs resume as soon as agents finish.")
                               : QStringLiteral("Requires the lid-closed helper."));
        defer->setEnabled(helper);
    });
}

} // namespace orvia
