#include "OrviaMenu/AboutPane.hpp"

#include <QPushButton>

#include "OrviaKit/OrviaVersion.hpp"
#include "OrviaMenu/FormSection.hpp"
#include "OrviaMenuModel/StatusModel.hpp"

namespace orvia {

AboutPane::AboutPane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent)
    : PaneView(model, environment, parent) {
    setObjectName(QStringLiteral("aboutPane"));

    FormSection* state = addSection();
    QLabel* version = plainLabel(QString());
    version->setObjectName(QStringLiteral("version"));
    QLabel* service = plainLabel(QString());
    service->setObjectName(QStringLiteral("service"));
    QLabel* helper = plainLabel(QString());
    helper->setObjectName(QStringLiteral("helper"));
    state->addRow(QStringLiteral("Version"), version);
    state->addRow(QStringLiteral("Service"), service);
    state->addRow(QStringLiteral("Lid-closed helper"), helper);
    onRefresh([this, &model, version, service, helper] {
        const auto& status = model.status();
        version->setText(QString::fromStdString(status ? status->version : std::string(OrviaVersion::current)));
        service->setText(model.daemonReachable() ? QStringLiteral("Running") : QStringLiteral("Stopped"));
        helper->setText(helperInstalled() ? QStringLiteral("Installed") : QStringLiteral("Not installed"));
    });

    FormSection* files = addSection();
    auto* reveal = new QPushButton(QStringLiteral("Show in File Manager"));
    reveal->setObjectName(QStringLiteral("showJournal"));
    connect(reveal, &QPushButton::clicked, this, [this] {
        if (this->environment().revealFile) this->environment().revealFile(this->environment().journal);
    });
    auto* open = new QPushButton(QStringLiteral("Open"));
    open->setObjectName(QStringLiteral("openLogs"));
    connect(open, &QPushButton::clicked, this, [this] {
        if (this->environment().openFolder) this->environment().openFolder(this->environment().logsDir);
    });
    files->addRow(QStringLiteral("Decision journal"), reveal);
    files->addRow(QStringLiteral("Logs"), open);
}

} // namespace orvia
