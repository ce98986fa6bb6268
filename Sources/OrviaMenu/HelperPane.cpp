#include "OrviaMenu/HelperPane.hpp"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

#include "OrviaMenu/ActivitySection.hpp"
#include "OrviaMenu/FormSection.hpp"
#include "OrviaMenu/StatusText.hpp"
#include "OrviaMenuModel/StatusModel.hpp"
#include "OrviaMenuModel/ToolCommand.hpp"

namespace orvia {

namespace {

QString floorText(const StatusModel& model) {
    return QString::number(model.config().policy.batteryFloorPercent);
}

} // namespace

HelperPane::HelperPane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent)
    : PaneView(model, environment, parent) {
    setObjectName(QStringLiteral("helperPane"));

    FormSection* helper = addSection();
    auto* state = new StatusText;
    state->setObjectName(QStringLiteral("helperState"));
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("helperButton"));
    connect(button, &QPushButton::clicked, this, [this] {
        const ToolCommand command = helperInstalled() ? ToolCommand::helperUninstall() : ToolCommand::helperInstall();
        this->model().runCLI(command.arguments, command.label);
    });
    helper->addRow(QStringLiteral("Lid-closed helper"), hRow({state, button}, 12));
    helper->setFooter(QStringLiteral("The computer sleeps when the lid closes. The helper lets agents keep working "
                                     "instead. Installing asks for your administrator password once."));

    FormSection* lid = addSection(QStringLiteral("When the Lid Is Closed"));
    QLabel* charger = plainLabel(QString());
    charger->setObjectName(QStringLiteral("onCharger"));
    lid->addRow(QStringLiteral("On a charger"), charger);
    QWidget* batteryLabel = twoLineLabel(QStringLiteral("Keep running on battery"), QString(),
                                         QStringLiteral("lidClosedOnBattery"));
    auto* batteryDetail = batteryLabel->findChild<QLabel*>(QStringLiteral("lidClosedOnBatteryDetail"));
    auto* battery = new QCheckBox;
    battery->setObjectName(QStringLiteral("lidClosedOnBattery"));
    lid->addRow(batteryLabel, battery);
    connect(battery, &QCheckBox::clicked, this, [this, battery](bool on) {
        if (on) {
            // Nothing changes until the user confirms.
            const QSignalBlocker quiet(battery);
            battery->setChecked(false);
            askBattery();
        } else {
            this->model().update([](OrviaConfig& config) { config.policy.lidClosedOnBattery = false; });
        }
    });

    FormSection* safety = addSection(QStringLiteral("Built-in Safety"));
    QLabel* floorLine = plainLabel(QString());
    floorLine->setObjectName(QStringLiteral("floorSafety"));
    safety->addWidget(hRow({symbolLabel(QStringLiteral("battery.25percent"), Tint::secondary, 16), floorLine}, 8));
    for (auto [symbol, line] : {std::pair{"thermometer.medium", "Pauses agents when the computer runs hot"},
                                std::pair{"flame", "Forces sleep at critical temperature or 7% battery"},
                                std::pair{"heart", "Restores normal sleep if Orvia stops responding"}})
        safety->addWidget(hRow({symbolLabel(QString::fromUtf8(symbol), Tint::secondary, 16),
                                plainLabel(QString::fromUtf8(line))},
                               8));

    addActivitySection(*this);

    onRefresh([this, &model, state, button, charger, batteryDetail, battery, floorLine] {
        const bool installed = helperInstalled();
        state->set(installed, installed ? QStringLiteral("Installed") : QStringLiteral("Not installed"));
        button->setText(installed ? QStringLiteral("Remove\u2026") : QStringLiteral("Install\u2026"));
        charger->setText(installed ? QStringLiteral("Agents keep running") : QStringLiteral("Computer sleeps"));
        batteryDetail->setText(installed ? QStringLiteral("Off by default. When off, closing the lid on battery "
                                                          "sleeps the computer and agents stop until you open it.")
                                         : QStringLiteral("Requires the helper."));
        {
            const QSignalBlocker quiet(battery);
            battery->setChecked(model.config().policy.lidClosedOnBattery);
        }
        battery->setEnabled(installed);
        floorLine->setText(QStringLiteral("Lets the computer sleep at your ") + floorText(model) +
                           QStringLiteral("% battery floor"));
    });
}

void HelperPane::askBattery() {
    if (confirmBattery_) return;
    confirmBattery_ = new QMessageBox(this);
    confirmBattery_->setObjectName(QStringLiteral("confirmBattery"));
    confirmBattery_->setTextFormat(Qt::PlainText);
    confirmBattery_->setText(QStringLiteral("Keep running with the lid closed on battery?"));
    confirmBattery_->setInformativeText(QStringLiteral("Your computer will keep working in a bag. Orvia still lets it "
                                                       "sleep at ") +
                                       floorText(model()) +
                                       QStringLiteral("% battery and pauses agents when it runs hot."));
    QPushButton* turnOn = confirmBattery_->addButton(QStringLiteral("Turn On"), QMessageBox::AcceptRole);
    turnOn->setObjectName(QStringLiteral("confirmTurnOn"));
    QPushButton* cancel = confirmBattery_->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    confirmBattery_->setDefaultButton(cancel);
    connect(turnOn, &QPushButton::clicked, this, [this] {
        model().update([](OrviaConfig& config) { config.policy.lidClosedOnBattery = true; });
    });
    connect(confirmBattery_, &QMessageBox::finished, this, [this] {
        confirmBattery_->deleteLater();
        confirmBattery_ = nullptr;
    });
    confirmBattery_->open();
}

} // namespace orvia
