#include "OrviaMenu/AgentsPane.hpp"

#include <QPushButton>

#include "OrviaAgents/AgentProvider.hpp"
#include "OrviaAgents/ProviderRegistry.hpp"
#include "OrviaMenu/ActivitySection.hpp"
#include "OrviaMenu/AgentRow.hpp"
#include "OrviaMenu/FormSection.hpp"
#include "OrviaMenuModel/ToolCommand.hpp"

namespace orvia {

AgentsPane::AgentsPane(StatusModel& model, const SettingsEnvironment& environment, QWidget* parent)
    : PaneView(model, environment, parent) {
    setObjectName(QStringLiteral("agentsPane"));

    FormSection* agents = addSection();
    for (const AgentProvider* provider : ProviderRegistry::all()) {
        auto* row = new AgentRow(*provider, *this);
        agents->addWidget(row);
        onRefresh([&model, row, kind = provider->kind()] {
            const auto found = model.integrations().find(kind);
            row->showStatus(found == model.integrations().end() ? std::nullopt
                                                          : std::optional<IntegrationStatus>(found->second));
        });
    }
    agents->setFooter(QStringLiteral("Orvia uses each agent's official lifecycle hooks. Config files are backed up "
                                     "before every change; restart running sessions after connecting."));

    FormSection* all = addSection();
    all->setObjectName(QStringLiteral("connectAllSection"));
    auto* connectAll = new QPushButton(QStringLiteral("Connect All"));
    connectAll->setObjectName(QStringLiteral("connectAll"));
    connectAll->setDefault(true);
    connect(connectAll, &QPushButton::clicked, this, [&model] {
        const ToolCommand command = ToolCommand::installAll();
        model.runCLI(command.arguments, command.label);
    });
    all->addWidget(connectAll);
    onRefresh([&model, all] { all->setVisible(canConnectMore(model.integrations())); });

    addActivitySection(*this);
}

bool AgentsPane::canConnectMore(const StatusModel::Integrations& integrations) {
    int connectable = 0;
    for (const AgentProvider* provider : ProviderRegistry::all()) {
        const auto found = integrations.find(provider->kind());
        if (found != integrations.end() &&
            (found->second == IntegrationStatus::notInstalled || found->second == IntegrationStatus::partial))
            ++connectable;
    }
    return connectable >= 2;
}

} // namespace orvia
