#include "OrviaMenu/AgentRow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrviaAgents/AgentProvider.hpp"
#include "OrviaMenu/AgentLogo.hpp"
#include "OrviaMenu/SymbolIcon.hpp"
#include "OrviaMenu/TintColour.hpp"
#include "OrviaMenu/FormSection.hpp"
#include "OrviaMenu/PaneView.hpp"
#include "OrviaMenu/StatusText.hpp"
#include "OrviaMenuModel/StatusModel.hpp"
#include "OrviaMenuModel/ToolCommand.hpp"

namespace orvia {

namespace {
constexpr int agentLogoSize = 26;
}

AgentRow::AgentRow(const AgentProvider& provider, PaneView& pane, QWidget* parent)
    : QWidget(parent), provider_(provider), pane_(pane) {
    const QString kind = QString::fromStdString(provider.kind().rawValue);
    setObjectName(QStringLiteral("agentRow-") + kind);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);

    auto* logo = new AgentLogo(provider.kind(), agentLogoSize, this);
    logo->setObjectName(QStringLiteral("agentLogo"));
    layout->addWidget(logo, 0, Qt::AlignVCenter);

    auto* names = new QWidget(this);
    auto* lines = new QVBoxLayout(names);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addWidget(plainLabel(QString::fromStdString(provider.displayName())));
    QLabel* does = secondaryLabel(provider.capabilities().contains(AgentCapabilities::remoteApproval)
                                      ? QStringLiteral("Status, pause, phone approvals")
                                      : QStringLiteral("Status, pause"));
    does->setObjectName(QStringLiteral("agentAbilities"));
    lines->addWidget(does);
    layout->addWidget(names, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    StatusModel& model = pane.model();
    const AgentKind agent = provider.kind();
    auto run = [&model](const ToolCommand& command) { model.runCLI(command.arguments, command.label); };

    auto* state = new StatusText;
    state->set(true, QStringLiteral("Connected"));
    auto* more = new QPushButton;
    more->setObjectName(QStringLiteral("agentMenuButton"));
    more->setAccessibleName(QStringLiteral("More"));
    more->setIcon(SymbolIcon::icon(QStringLiteral("ellipsis.circle"), tintColour(Tint::none, more->palette()), 16));
    more->setFlat(true);
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("agentMenu"));
    menu_->addAction(QStringLiteral("Reconnect"), this,
                     [run, agent] { run(ToolCommand::install(agent, ToolCommand::InstallKind::reconnect)); });
    menu_->addAction(QStringLiteral("Show Hook File"), this, [this] { reveal(); });
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Disconnect"), this, [run, agent] { run(ToolCommand::uninstall(agent)); });
    connect(more, &QPushButton::clicked, this,
            [this, more] { menu_->popup(more->mapToGlobal(QPoint(0, more->height()))); });
    connected_ = hRow({state, more}, 8);

    repair_ = new QPushButton(QStringLiteral("Repair"));
    connect(repair_, &QPushButton::clicked, this,
            [run, agent] { run(ToolCommand::install(agent, ToolCommand::InstallKind::repair)); });
    missing_ = secondaryLabel(QStringLiteral("Not installed"));
    connect_ = new QPushButton(QStringLiteral("Connect"));
    connect(connect_, &QPushButton::clicked, this,
            [run, agent] { run(ToolCommand::install(agent, ToolCommand::InstallKind::connect)); });
    for (QWidget* control : {connected_, static_cast<QWidget*>(repair_), static_cast<QWidget*>(missing_),
                             static_cast<QWidget*>(connect_)})
        layout->addWidget(control, 0, Qt::AlignVCenter);
    showStatus(std::nullopt);
}

void AgentRow::showStatus(std::optional<IntegrationStatus> status) {
    connected_->setVisible(status == IntegrationStatus::installed);
    repair_->setVisible(status == IntegrationStatus::partial);
    missing_->setVisible(status == IntegrationStatus::agentMissing);
    connect_->setVisible(!status || status == IntegrationStatus::notInstalled);
}

// Reads and writes nothing: the file manager shows where the hooks live.
void AgentRow::reveal() {
    const auto& environment = pane_.environment();
    if (!environment.revealFile) return;
    const HookIntegration integration = provider_.integration(environment.home, pane_.model().hookCommand());
    environment.revealFile(integration.file);
}

} // namespace orvia
