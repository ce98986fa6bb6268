#include "OrviaMenu/KeepAwakeSection.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "OrviaCore/LocalTimeFormat.hpp"
#include "OrviaMenu/LinkButton.hpp"
#include "OrviaMenu/Metrics.hpp"
#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/SectionHeader.hpp"
#include "OrviaMenu/SymbolIcon.hpp"
#include "OrviaMenu/TintColour.hpp"
#include "OrviaMenu/ToggleSwitch.hpp"
#include "OrviaMenuModel/StatusModel.hpp"
#include "OrviaMenuModel/ToolCommand.hpp"

namespace orvia {

namespace {
constexpr int rowHeight = 24;

QWidget* paddedRow(QWidget* parent, QHBoxLayout*& layout) {
    auto* row = new QWidget(parent);
    row->setMinimumHeight(rowHeight);
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(Metrics::rowHPad, 0, Metrics::rowHPad, 0);
    return row;
}
} // namespace

const std::vector<std::pair<int, QString>>& KeepAwakeSection::stayAwakeChoices() {
    static const std::vector<std::pair<int, QString>> choices = {
        {30, QStringLiteral("30 Minutes")}, {60, QStringLiteral("1 Hour")},  {120, QStringLiteral("2 Hours")},
        {240, QStringLiteral("4 Hours")},   {480, QStringLiteral("8 Hours")},
    };
    return choices;
}

KeepAwakeSection::KeepAwakeSection(StatusModel& model, const MenuPanelActions& actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(actions) {
    setObjectName(QStringLiteral("keepAwakeSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SectionHeader(QStringLiteral("Keep Awake"), this));

    QHBoxLayout* stay = nullptr;
    QWidget* stayRow = paddedRow(this, stay);
    stayRow->setFixedHeight(rowHeight);
    stay->addWidget(new PlainLabel(QStringLiteral("Stay Awake"), 13, Tint::none, QFont::Normal, stayRow));
    stay->addStretch(1);
    offButton_ = new QPushButton(QStringLiteral("Off \u25BE"), stayRow);
    offButton_->setObjectName(QStringLiteral("stayAwakeButton"));
    offButton_->setFlat(true);
    offButton_->setAutoDefault(false);
    offButton_->setFocusPolicy(Qt::NoFocus);
    // popup(), not exec(), and not a tool button's own menu, which waits.
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("stayAwakeMenu"));
    for (const auto& [minutes, title] : stayAwakeChoices()) {
        QAction* action = menu_->addAction(title);
        action->setData(minutes);
        connect(action, &QAction::triggered, this, [this, minutes = minutes] { chooseStayAwake(minutes); });
    }
    connect(offButton_, &QPushButton::clicked, this, &KeepAwakeSection::popupStayAwakeMenu);
    stay->addWidget(offButton_);
    until_ = new PlainLabel({}, 12, Tint::secondary, QFont::Normal, stayRow);
    until_->setObjectName(QStringLiteral("stayAwakeUntil"));
    stay->addWidget(until_);
    stopButton_ = new QToolButton(stayRow);
    stopButton_->setObjectName(QStringLiteral("stopStayAwake"));
    stopButton_->setAutoRaise(true);
    stopButton_->setFocusPolicy(Qt::NoFocus);
    stopButton_->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), tintColour(Tint::secondary, palette()), 14));
    stopButton_->setToolTip(QStringLiteral("Stop staying awake"));
    connect(stopButton_, &QToolButton::clicked, this, [this] { model_.send(UserCommand::StayAwake{std::nullopt}); });
    stay->addWidget(stopButton_);
    column->addWidget(stayRow);

    QHBoxLayout* lid = nullptr;
    QWidget* lidRow = paddedRow(this, lid);
    auto* lidText = new QVBoxLayout;
    lidText->setSpacing(1);
    lidText->addWidget(new PlainLabel(QStringLiteral("Lid Closed on Battery"), 13, Tint::none, QFont::Normal, lidRow));
    installHelper_ = new LinkButton(QStringLiteral("Requires the helper \u00B7 Install\u2026"), lidRow);
    installHelper_->setObjectName(QStringLiteral("installHelper"));
    connect(installHelper_, &QPushButton::clicked, this, [this] {
        const ToolCommand install = ToolCommand::helperInstall();
        model_.runCLI(install.arguments, install.label);
    });
    lidText->addWidget(installHelper_, 0, Qt::AlignLeft);
    lid->addLayout(lidText, 1);
    lidSwitch_ = new ToggleSwitch(14, lidRow);
    lidSwitch_->setObjectName(QStringLiteral("lidSwitch"));
    connect(lidSwitch_, &ToggleSwitch::clicked, this, &KeepAwakeSection::lidSwitchClicked);
    lid->addWidget(lidSwitch_, 0, Qt::AlignVCenter);
    column->addWidget(lidRow);
}

void KeepAwakeSection::refresh(const DaemonStatus& status) {
    const bool holding = status.stayAwakeUntil.has_value();
    offButton_->setVisible(!holding);
    until_->setVisible(holding);
    stopButton_->setVisible(holding);
    if (holding) until_->setText(QString::fromStdString("Until " + LocalTimeFormat::shortTime(*status.stayAwakeUntil)));

    installHelper_->setVisible(!status.helperInstalled);
    lidSwitch_->setEnabled(status.helperInstalled);
    const QSignalBlocker quiet(lidSwitch_);
    lidSwitch_->setChecked(model_.config().policy.lidClosedOnBattery);
}

void KeepAwakeSection::popupStayAwakeMenu() {
    menu_->popup(offButton_->mapToGlobal(QPoint(0, offButton_->height())));
}

void KeepAwakeSection::chooseStayAwake(int minutes) {
    const Date now = actions_.now ? actions_.now() : std::chrono::system_clock::now();
    model_.send(UserCommand::StayAwake{addingSeconds(now, minutes * 60.0)});
}

void KeepAwakeSection::lidSwitchClicked(bool on) {
    if (!on) {
        model_.update([](OrviaConfig& config) { config.policy.lidClosedOnBattery = false; });
        return;
    }
    // Nothing changes until the user confirms; meanwhile the switch shows
    // the configuration as it is.
    {
        const QSignalBlocker quiet(lidSwitch_);
        lidSwitch_->setChecked(model_.config().policy.lidClosedOnBattery);
    }
    askLidOnBattery();
}

void KeepAwakeSection::askLidOnBattery() {
    if (lidConfirmation()) {
        confirmation_->raise();
        return;
    }
    const int floor = int(model_.config().policy.batteryFloorPercent);
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Keep running with the lid closed on battery?"),
                                QStringLiteral("Keep running with the lid closed on battery?"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("lidConfirmation"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QStringLiteral("Your computer will keep working in a bag. Orvia still stops at %1% "
                                           "battery, pauses agents when it runs hot, and its helper forces sleep at "
                                           "critical heat or 7% battery.")
                                .arg(floor));
    QPushButton* turnOn = box->addButton(QStringLiteral("Turn On"), QMessageBox::AcceptRole);
    turnOn->setObjectName(QStringLiteral("turnOnButton"));
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, turnOn](QAbstractButton* clicked) {
        if (clicked == turnOn) model_.update([](OrviaConfig& config) { config.policy.lidClosedOnBattery = true; });
    });
    confirmation_ = box;
    box->open();
}

} // namespace orvia
