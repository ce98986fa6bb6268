#include "OrviaMenu/SetupCard.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "OrviaMenu/AgentLogo.hpp"
#include "OrviaMenu/Metrics.hpp"
#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/ProminentButton.hpp"
#include "OrviaMenuModel/StatusModel.hpp"
#include "OrviaMenuModel/ToolCommand.hpp"

namespace orvia {

SetupCard::SetupCard(StatusModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("setupCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Metrics::rowHPad, 4, Metrics::rowHPad, 4);
    column->setSpacing(10);

    auto* intro = new QVBoxLayout;
    intro->setSpacing(2);
    intro->addWidget(new PlainLabel(QStringLiteral("Set up Orvia"), 13, Tint::none, QFont::DemiBold, this));
    auto* line = new PlainLabel(
        QStringLiteral("Keeps your computer awake while coding agents work, and lets it sleep when they don't."), 11,
        Tint::secondary, QFont::Normal, this);
    line->setWordWrap(true);
    intro->addWidget(line);
    column->addLayout(intro);

    auto* agents = new QHBoxLayout;
    agents->setSpacing(8);
    for (const AgentKind& kind : {AgentKind::claude(), AgentKind::codex(), AgentKind::grok()})
        agents->addWidget(new AgentLogo(kind, 18, this));
    auto* hooks = new PlainLabel(QStringLiteral("Hooks for Claude Code, Codex and Grok \u00B7 config backed up first"), 11,
                                 Tint::secondary, QFont::Normal, this);
    hooks->setWordWrap(true);
    agents->addWidget(hooks, 1);
    column->addLayout(agents);

    button_ = new ProminentButton(QStringLiteral("Set Up"), this);
    button_->setObjectName(QStringLiteral("setupButton"));
    button_->setMinimumHeight(28);
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(button_, &QPushButton::clicked, this, [this] {
        const ToolCommand setup = ToolCommand::setup();
        model_.runCLI(setup.arguments, setup.label);
    });
    column->addWidget(button_);
    refresh();
}

void SetupCard::refresh() {
    button_->setEnabled(!model_.busy().has_value());
}

} // namespace orvia
