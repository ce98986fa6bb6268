#include <QApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include "OrviaMenu/WindowHost.hpp"
#include "OrviaMenuTests/WidgetTestApplication.hpp"

namespace orvia {
namespace {

class WindowHostTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureWidgetApplication(); }
};

TEST_F(WindowHostTest, OpensEachWindowOnceCentredAndTitled) {
    WindowHost host;
    ASSERT_TRUE(host.open("settings"));
    QWidget* settings = host.window("settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->windowTitle(), "Orvia Settings");
    EXPECT_EQ(settings->size(), QSize(760, 580));
    EXPECT_TRUE(settings->isVisible());
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Placed before the frame is known: off by at most the frame's margins.
    EXPECT_LE((settings->geometry().center() - screenCentre).manhattanLength(), 16);

    // Asked again: the same window, not a second one.
    ASSERT_TRUE(host.open("settings"));
    EXPECT_EQ(host.window("settings"), settings);

    ASSERT_TRUE(host.open("report"));
    EXPECT_EQ(host.window("report")->windowTitle(), "Morning Report");
    EXPECT_NE(host.window("report"), settings);
}

TEST_F(WindowHostTest, UnknownIdOpensNothing) {
    WindowHost host;
    EXPECT_FALSE(host.open("preferences"));
    EXPECT_EQ(host.window("preferences"), nullptr);
    EXPECT_FALSE(host.anyVisible());
}

TEST_F(WindowHostTest, ClosedWindowIsMadeAnewAndNoLongerListed) {
    WindowHost host;
    host.open("settings");
    EXPECT_TRUE(host.anyVisible());
    EXPECT_NE(WindowHost::visibleWindowLines().find("window "), std::string::npos);
    host.window("settings")->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host.window("settings"), nullptr);
    EXPECT_FALSE(host.anyVisible());
    EXPECT_EQ(WindowHost::visibleWindowLines(), "");
    host.open("settings");
    EXPECT_TRUE(host.anyVisible());
}

TEST_F(WindowHostTest, WindowsShowInTheTaskbarOnlyWhenAsked) {
    WindowHost host;
    host.open("settings");
    // Left out by default: desktops keep tool windows off the taskbar.
    EXPECT_EQ(host.window("settings")->windowType(), Qt::Tool);

    host.setShowInTaskbar(true);
    EXPECT_EQ(host.window("settings")->windowType(), Qt::Window);
    EXPECT_TRUE(host.window("settings")->isVisible());
    host.open("report");
    EXPECT_EQ(host.window("report")->windowType(), Qt::Window);

    host.setShowInTaskbar(false);
    for (const char* id : {"settings", "report"}) {
        EXPECT_EQ(host.window(id)->windowType(), Qt::Tool) << id;
        EXPECT_TRUE(host.window(id)->isVisible()) << id;
    }
}

TEST_F(WindowHostTest, NarrowWindowsAreNotListed) {
    QWidget narrow;
    narrow.resize(400, 300);
    narrow.show();
    EXPECT_EQ(WindowHost::visibleWindowLines(), "");
    QWidget wide;
    wide.resize(401, 300);
    wide.show();
    EXPECT_EQ(WindowHost::visibleWindowLines(), "window " + std::to_string(wide.winId()) + "\n");
}

} // namespace
} // namespace orvia
