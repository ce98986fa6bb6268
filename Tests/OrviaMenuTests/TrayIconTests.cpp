#include <gtest/gtest.h>

#include "OrviaMenu/MenuBarIcon.hpp"
#include "OrviaMenu/TrayIcon.hpp"
#include "OrviaMenuModel/MenuHeaderText.hpp"
#include "OrviaMenuModel/StatusModel.hpp"
#include "OrviaMenuModelTests/ModelFixture.hpp"
#include "OrviaMenuTests/WidgetTestApplication.hpp"

namespace orvia {
namespace {

TEST(TrayIconTest, ShowsTheStateTheRunningCountAndTheSummary) {
    testing::ensureWidgetApplication();
    const QColor ink = QApplication::palette().color(QPalette::WindowText);

    auto quiet = StatusModel::preview(std::nullopt, OrviaConfig(), {}, std::nullopt);
    TrayIcon idle(*quiet);
    EXPECT_EQ(idle.image(), MenuBarIcon::image(MenuBarIconState::idle, ink));
    EXPECT_EQ(idle.toolTip().toStdString(), MenuHeaderText::subtitle(quiet->daemonReachable(), quiet->status()));

    const DaemonStatus status = testing::statusWith({RunStatus::working, RunStatus::working}, true, true);
    auto busy = StatusModel::preview(status, OrviaConfig(), {}, std::nullopt);
    ASSERT_EQ(busy->menuTitle(), "2");
    TrayIcon awake(*busy);
    EXPECT_EQ(awake.image(), MenuBarIcon::withBadge(MenuBarIcon::image(MenuBarIconState::awake, ink), "2"));
    EXPECT_NE(awake.image(), MenuBarIcon::image(MenuBarIconState::awake, ink));
    EXPECT_EQ(awake.toolTip().toStdString(), MenuHeaderText::subtitle(busy->daemonReachable(), busy->status()));
    EXPECT_NE(awake.toolTip(), idle.toolTip());
}

} // namespace
} // namespace orvia
