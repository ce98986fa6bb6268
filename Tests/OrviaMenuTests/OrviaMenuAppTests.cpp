#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKitTests/ScopedEnvironment.hpp"
#include "OrviaMenu/MenuItem.hpp"
#include "OrviaMenu/MenuPanel.hpp"
#include "OrviaMenu/OrviaMenuApp.hpp"
#include "OrviaMenu/TrayIcon.hpp"
#include "OrviaMenuModel/StatusModel.hpp"
#include "OrviaMenuModelTests/ModelFixture.hpp"
#include "OrviaMenuTests/WidgetTestApplication.hpp"

namespace orvia {
namespace {

/// Made before the model fixture, which would otherwise make an
/// application without widgets.
struct WidgetApplicationFirst {
    WidgetApplicationFirst() { testing::ensureWidgetApplication(); }
};

class OrviaMenuAppTest : private WidgetApplicationFirst, public testing::ModelFixture {
protected:
    // The settings window finds the user's folders in the environment: the
    // test's own home, never the real one.
    OrviaMenuAppTest() {
        environment_.push_back(std::make_unique<testing::ScopedEnvironment>("HOME", home().c_str()));
        environment_.push_back(std::make_unique<testing::ScopedEnvironment>("XDG_CONFIG_HOME", nullptr));
        environment_.push_back(std::make_unique<testing::ScopedEnvironment>("XDG_STATE_HOME", nullptr));
    }

    std::unique_ptr<OrviaMenuApp> makeApp(PanelWindow::Mode mode) {
        return std::make_unique<OrviaMenuApp>(makeModel(), mode);
    }

    std::vector<std::unique_ptr<testing::ScopedEnvironment>> environment_;
};

TEST_F(OrviaMenuAppTest, ReopenWithNothingShowingOpensTheWayIn) {
    const struct {
        PanelWindow::Mode mode;
        bool settingsOpen;
        bool panelOpen;
        bool settingsAfter;
        bool panelAfter;
    } cases[] = {
        // With a tray: the settings, as on any launch of a running application.
        {PanelWindow::Mode::anchored, false, false, true, false},
        {PanelWindow::Mode::anchored, false, true, false, true},
        // Without a tray the panel is the only way in, so it comes back.
        {PanelWindow::Mode::ordinary, false, false, false, true},
        // Something showing: nothing new opens.
        {PanelWindow::Mode::ordinary, true, false, true, false},
        {PanelWindow::Mode::anchored, true, false, true, false},
    };
    for (const auto& c : cases) {
        const auto app = makeApp(c.mode);
        if (c.settingsOpen) app->windows().open("settings");
        if (c.panelOpen) app->panel().showAt(QRect());
        app->handle(QStringLiteral("reopen"));
        EXPECT_EQ(app->windows().window("settings") != nullptr, c.settingsAfter) << int(c.mode) << c.settingsOpen;
        EXPECT_EQ(app->panel().isVisible(), c.panelAfter) << int(c.mode) << c.settingsOpen;
        EXPECT_EQ(app->windows().window("report"), nullptr);
    }
}

TEST_F(OrviaMenuAppTest, LaunchShowsTheTrayOrElseThePanel) {
    const auto withTray = makeApp(PanelWindow::Mode::anchored);
    ASSERT_NE(withTray->tray(), nullptr);
    withTray->showAtLaunch();
    EXPECT_FALSE(withTray->panel().isVisible());
    // The icon's menu follows it at once.
    EXPECT_TRUE(testing::eventually([&] { QCoreApplication::processEvents(); return withTray->tray()->tray().contextMenu() != nullptr; }));

    const auto withoutTray = makeApp(PanelWindow::Mode::ordinary);
    EXPECT_EQ(withoutTray->tray(), nullptr);
    withoutTray->showAtLaunch();
    EXPECT_TRUE(withoutTray->panel().isVisible());
    EXPECT_EQ(withoutTray->panel().windowType(), Qt::Window);
}

TEST_F(OrviaMenuAppTest, MovesIntoATrayThatAppearsAndBackOutWhenItGoes) {
    const auto app = makeApp(PanelWindow::Mode::ordinary);
    app->showAtLaunch();
    ASSERT_TRUE(app->panel().isVisible());
    app->windows().open("report");

    app->setTrayAvailable(true);
    ASSERT_NE(app->tray(), nullptr);
    EXPECT_TRUE(app->tray()->tray().isVisible());
    EXPECT_FALSE(app->panel().isVisible()) << "the window goes once the icon is there";
    EXPECT_EQ(app->panel().mode(), PanelWindow::Mode::anchored);
    EXPECT_EQ(app->panel().windowType(), Qt::Tool);
    emit app->tray()->clicked(QRect());
    EXPECT_TRUE(app->panel().isVisible()) << "a click on the new icon opens the panel";
    // The taskbar setting goes on working beside the tray.
    app->model().setShowInDock(true);
    EXPECT_EQ(app->windows().window("report")->windowType(), Qt::Window);

    app->setTrayAvailable(false);
    EXPECT_EQ(app->tray(), nullptr);
    EXPECT_TRUE(app->panel().isVisible());
    EXPECT_EQ(app->panel().windowType(), Qt::Window);
    // A click elsewhere no longer hides it: it is the application's window now.
    app->panel().dismiss();
    EXPECT_TRUE(app->panel().isVisible());
    app->model().setShowInDock(false);
    EXPECT_EQ(app->windows().window("report")->windowType(), Qt::Tool);
}

TEST_F(OrviaMenuAppTest, TrayMenuOpensThePanelAndTheSettings) {
    const auto app = makeApp(PanelWindow::Mode::anchored);
    QMenu* menu = &app->tray()->menu();
    EXPECT_EQ(app->tray()->tray().contextMenu(), menu);
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) titles << action->text();
    EXPECT_EQ(titles, QStringList({"Open Orvia", "Settings", "Quit Orvia"}));

    menu->actions().at(0)->trigger();
    EXPECT_TRUE(app->panel().isVisible());
    menu->actions().at(1)->trigger();
    EXPECT_NE(app->windows().window("settings"), nullptr);

    // A click on the icon closes the open panel.
    emit app->tray()->clicked(QRect());
    EXPECT_FALSE(app->panel().isVisible());
}

TEST_F(OrviaMenuAppTest, TaskbarPresenceFollowsTheSetting) {
    const auto app = makeApp(PanelWindow::Mode::anchored);
    EXPECT_FALSE(app->windows().showInTaskbar());
    app->model().setShowInDock(true);
    EXPECT_TRUE(app->windows().showInTaskbar());
    app->windows().open("report");
    EXPECT_EQ(app->windows().window("report")->windowType(), Qt::Window);
    app->model().setShowInDock(false);
    EXPECT_EQ(app->windows().window("report")->windowType(), Qt::Tool);

    // Read at launch too.
    app->model().setShowInDock(true);
    EXPECT_TRUE(makeApp(PanelWindow::Mode::anchored)->windows().showInTaskbar());
}

} // namespace
} // namespace orvia

namespace orvia {
namespace {

TEST_F(OrviaMenuAppTest, PanelShowsTheMenuWhoseSettingsItemClosesItAndOpensTheWindow) {
    const auto app = makeApp(PanelWindow::Mode::anchored);
    auto* menu = qobject_cast<MenuPanel*>(app->panel().content());
    ASSERT_NE(menu, nullptr);
    app->panel().showAt(QRect());
    menu->findChild<MenuItem*>(QStringLiteral("settingsItem"))->click();
    EXPECT_FALSE(app->panel().isVisible());
    ASSERT_NE(app->windows().window("settings"), nullptr);
    EXPECT_TRUE(app->windows().window("settings")->isVisible());
}

} // namespace
} // namespace orvia
