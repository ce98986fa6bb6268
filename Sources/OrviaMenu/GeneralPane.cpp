#include "OrviaMenu/GeneralPane.hpp"

#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "OrviaMenu/ActivitySection.hpp"
#include "OrviaMenu/BoundControls.hpp"
#include "OrviaMenu/FormSection.hpp"
#include "OrviaMenu/StatusText.hpp"
#include "OrviaMenuModel/PaneText.hpp"
#include "OrviaMenuModel/ToolCommand.hpp"

namespace orvia {

GeneralPane::GeneralPane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent)
    : PaneView(model, environment, parent) {
    setObjectName(QStringLiteral("generalPane"));

    FormSection* switches = addSection();
    switches->addRow(QStringLiteral("Keep computer awake while agents work"),
                     boundSwitch(*this, bind(model, policyField(&PolicySettings::enabled)), QStringLiteral("enabled")));
    switches->addRow(QStringLiteral("Show notifications on this computer"),
                     boundSwitch(*this, bind(model, configField(&OrviaConfig::localNotifications)),
                                 QStringLiteral("localNotifications")));

    auto* dock = new QCheckBox;
    dock->setObjectName(QStringLiteral("showInDock"));
    dock->setChecked(model.showInDock());
    // The application follows the preference as the model announces it.
    connect(dock, &QCheckBox::clicked, this, [this](bool on) { this->model().setShowInDock(on); });
    switches->addRow(QStringLiteral("Show Orvia in the taskbar"), dock);

    launchAtLogin_ = new QCheckBox;
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLogin"));
    launchAtLogin_->setChecked(environment.loginItemEnabled && environment.loginItemEnabled());
    connect(launchAtLogin_, &QCheckBox::clicked, this, &GeneralPane::changeLoginItem);
    switches->addRow(QStringLiteral("Open at login"), launchAtLogin_);
    switches->setFooter(
        QStringLiteral("Orvia holds your computer awake only while a coding agent is doing real work."));

    FormSection* service = addSection(QStringLiteral("Background Service"));
    auto* state = new StatusText;
    state->setObjectName(QStringLiteral("serviceState"));
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("serviceButton"));
    connect(button, &QPushButton::clicked, this, [this] {
        const ToolCommand command =
            this->model().daemonReachable() ? ToolCommand::daemonRestart() : ToolCommand::daemonInstall();
        this->model().runCLI(command.arguments, command.label);
    });
    service->addRow(QStringLiteral("Orvia service"), hRow({state, button}, 12));
    onRefresh([&model, state, button] {
        const bool running = model.daemonReachable();
        state->set(running, QString::fromStdString(PaneText::serviceState(running, model.status())));
        const bool alone = running && model.status() && model.status()->supervised == false;
        state->setToolTip(alone ? QString::fromUtf8(DaemonStatus::unsupervisedNote).toHtmlEscaped() : QString());
        button->setText(running ? QStringLiteral("Restart") : QStringLiteral("Start"));
    });

    FormSection* reasons = addSection(QStringLiteral("Holding Your Computer Awake"));
    reasons->setObjectName(QStringLiteral("reasonsSection"));
    auto* reasonList = new QWidget;
    auto* reasonRows = new QVBoxLayout(reasonList);
    reasonRows->setContentsMargins(0, 0, 0, 0);
    reasons->addWidget(reasonList);
    onRefresh([&model, reasons, reasonList, reasonRows, shown = std::vector<std::string>()]() mutable {
        // The reasons a poll leaves as they were keep their rows.
        const auto& status = model.status();
        std::vector<std::string> now;
        if (model.daemonReachable() && status) {
            now = status->holdingReasons();
            if (auto warning = status->cannotKeepAwake()) now.insert(now.begin(), *warning);
        }
        if (now != shown) {
            while (QLayoutItem* item = reasonRows->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            for (const auto& reason : now) {
                QLabel* row = plainLabel(QString::fromStdString(reason), reasonList);
                row->setObjectName(QStringLiteral("reason"));
                reasonRows->addWidget(row);
            }
            shown = now;
        }
        reasons->setVisible(!now.empty());
    });

    addActivitySection(*this);
}

void GeneralPane::changeLoginItem(bool on) {
    try {
        if (environment().setLoginItem) environment().setLoginItem(on);
    } catch (const std::exception& error) {
        model().setLastError(std::string("Login item: ") + error.what());
        const QSignalBlocker quiet(launchAtLogin_);
        launchAtLogin_->setChecked(environment().loginItemEnabled && environment().loginItemEnabled());
    }
}

} // namespace orvia
