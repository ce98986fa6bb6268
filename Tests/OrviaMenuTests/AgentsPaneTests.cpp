#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>

#include "OrviaAgents/ProviderRegistry.hpp"
#include "OrviaMenu/AgentRow.hpp"
#include "OrviaMenu/AgentsPane.hpp"
#include "OrviaMenuTests/SettingsFixture.hpp"

namespace orvia::testing {
namespace {

using enum IntegrationStatus;

class AgentsPaneTest : public SettingsFixture {
protected:
    /// What the row of `kind` offers: "Connected", "Repair", "Not installed" or "Connect".
    static std::string offer(const AgentsPane& pane, const std::string& kind) {
        const std::string name = "agentRow-" + kind;
        auto* row = child(pane, name.c_str());
        std::string shown;
        for (QWidget* widget : row->findChildren<QWidget*>()) {
            if (!shows(widget, row)) continue;
            if (auto* button = qobject_cast<QPushButton*>(widget); button && button->objectName() != "agentMenuButton")
                shown += button->text().toStdString() + ";";
            if (auto* label = qobject_cast<QLabel*>(widget);
                label && (label->text() == "Connected" || label->text() == "Not installed"))
                shown += label->text().toStdString() + ";";
        }
        return shown;
    }
};

TEST_F(AgentsPaneTest, EachIntegrationStateHasItsControl) {
    struct Case {
        std::optional<IntegrationStatus> status;
        std::string offer;
    };
    const std::vector<Case> cases = {
        {installed, "Connected;"},
        {partial, "Repair;"},
        {agentMissing, "Not installed;"},
        {notInstalled, "Connect;"},
        {std::nullopt, "Connect;"},
    };
    for (const auto& c : cases) {
        StatusModel::Integrations integrations;
        if (c.status) integrations[AgentKind::codex()] = *c.status;
        auto preview = StatusModel::preview(std::nullopt, OrviaConfig(), integrations, std::nullopt);
        AgentsPane pane(*preview, environment);
        EXPECT_EQ(offer(pane, "codex"), c.offer);
    }
}

TEST_F(AgentsPaneTest, SecondLineFollowsTheProviderCapabilities) {
    auto preview = StatusModel::preview(std::nullopt, OrviaConfig(), {}, std::nullopt);
    AgentsPane pane(*preview, environment);
    for (const AgentProvider* provider : ProviderRegistry::all()) {
        const std::string name = "agentRow-" + provider->kind().rawValue;
        const bool phone = provider->capabilities().contains(AgentCapabilities::remoteApproval);
        EXPECT_EQ(textOf(*child(pane, name.c_str()), "agentAbilities"),
                  phone ? "Status, pause, phone approvals" : "Status, pause")
            << name;
    }
}

TEST_F(AgentsPaneTest, ConnectAllShowsWhileTwoOrMoreCanStillBeConnected) {
    struct Case {
        StatusModel::Integrations integrations;
        bool connectAll;
    };
    const AgentKind claude = AgentKind::claude(), codex = AgentKind::codex(), grok = AgentKind::grok();
    const std::vector<Case> cases = {
        {{{claude, notInstalled}, {codex, notInstalled}, {grok, notInstalled}}, true},
        {{{claude, installed}, {codex, installed}, {grok, notInstalled}}, false},
        {{{claude, partial}, {codex, notInstalled}, {grok, installed}}, true},
        {{{claude, agentMissing}, {codex, notInstalled}, {grok, agentMissing}}, false},
        {{{codex, notInstalled}}, false},
        {{}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(AgentsPane::canConnectMore(cases[i].integrations), cases[i].connectAll) << i;
        auto preview = StatusModel::preview(std::nullopt, OrviaConfig(), cases[i].integrations, std::nullopt);
        AgentsPane pane(*preview, environment);
        EXPECT_EQ(shows(child(pane, "connectAll"), &pane), cases[i].connectAll) << i;
    }
}

TEST_F(AgentsPaneTest, ButtonsRunTheToolWithTheirLabels) {
    const auto log = directory.path() / "tool.log";
    writeTool("echo \"$@\" >> '" + log.string() + "'\nsleep 0.2\n");
    auto pane = open<AgentsPane>();
    QWidget* codexRow = child(*pane, "agentRow-codex");
    QPushButton* connect = nullptr;
    for (auto* button : codexRow->findChildren<QPushButton*>())
        if (button->text() == "Connect") connect = button;
    ASSERT_NE(connect, nullptr);
    connect->click();
    EXPECT_EQ(model->busy(), "Connecting Codex\u2026");
    EXPECT_TRUE(shows(child(*pane, "activitySection"), pane.get()));
    EXPECT_EQ(textOf(*pane, "activityBusy"), "Connecting Codex\u2026");
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_FALSE(shows(child(*pane, "activitySection"), pane.get()));

    auto* row = dynamic_cast<AgentRow*>(child(*pane, "agentRow-claude"));
    ASSERT_NE(row, nullptr);
    const auto actions = row->menu()->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Reconnect");
    EXPECT_EQ(actions[1]->text(), "Show Hook File");
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "Disconnect");
    actions[3]->trigger();
    EXPECT_EQ(model->busy(), "Disconnecting\u2026");
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    std::ifstream lines(log);
    std::stringstream all;
    all << lines.rdbuf();
    EXPECT_EQ(all.str(), "install codex\nuninstall claude\n");

    actions[1]->trigger();
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], ProviderRegistry::provider(AgentKind::claude())->integration(home(), model->hookCommand()).file);
}

TEST_F(AgentsPaneTest, AFailedRunShowsItsErrorInRed) {
    writeTool("echo 'hooks file unreadable' >&2\nexit 1\n");
    auto pane = open<AgentsPane>();
    child<QPushButton>(*pane, "connectAll")->click();
    ASSERT_TRUE(waitUntil([&] { return model->lastError().has_value(); }));
    EXPECT_EQ(textOf(*pane, "activityError"), "hooks file unreadable\n");
    EXPECT_TRUE(shows(child(*pane, "activityError"), pane.get()));
    EXPECT_FALSE(shows(child(*pane, "activityBusy"), pane.get()));
}

TEST_F(AgentsPaneTest, ARunningCommandAndAnErrorShowTogether) {
    writeTool("sleep 0.3\n");
    auto pane = open<AgentsPane>();
    child<QPushButton>(*pane, "connectAll")->click();
    model->setLastError("could not open a terminal");
    EXPECT_TRUE(shows(child(*pane, "activityBusy"), pane.get()));
    EXPECT_TRUE(shows(child(*pane, "activityError"), pane.get()));
    EXPECT_EQ(textOf(*pane, "activityBusy"), "Connecting agents\u2026");
    EXPECT_EQ(textOf(*pane, "activityError"), "could not open a terminal");
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
}

} // namespace
} // namespace orvia::testing
