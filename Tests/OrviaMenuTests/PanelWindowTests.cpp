#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "OrviaMenu/PanelPlacement.hpp"
#include "OrviaMenu/PanelWindow.hpp"
#include "OrviaMenuTests/WidgetTestApplication.hpp"

namespace orvia {
namespace {

TEST(PanelPlacementTest, BesideTheIconAndOnTheScreen) {
    const QRect screen(0, 0, 1000, 800);
    const QSize panel(330, 400);
    const struct {
        const char* where;
        QRect anchor;
        QPoint corner;
    } cases[] = {
        {"top bar, middle", QRect(500, 0, 24, 24), QPoint(346, 28)},
        {"top bar, right edge", QRect(980, 0, 20, 24), QPoint(670, 28)},
        {"top bar, left edge", QRect(0, 0, 20, 24), QPoint(0, 28)},
        {"bottom bar", QRect(900, 776, 24, 24), QPoint(670, 372)},
        {"cursor near the bottom left", QRect(5, 790, 1, 1), QPoint(0, 386)},
    };
    for (const auto& c : cases) EXPECT_EQ(PanelPlacement::place(panel, c.anchor, screen), c.corner) << c.where;
    // A free area that does not start at the origin (a panel on the left).
    EXPECT_EQ(PanelPlacement::place(panel, QRect(40, 10, 20, 20), QRect(48, 0, 952, 800)), QPoint(48, 34));
}

class PanelWindowTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureWidgetApplication(); }

    static std::unique_ptr<PanelWindow> panel(PanelWindow::Mode mode) {
        auto window = std::make_unique<PanelWindow>(mode);
        auto* content = new QLabel(QStringLiteral("content"));
        content->setFixedSize(320, 200);
        window->setContent(content);
        return window;
    }

    static void takeFocusAway() {
        static QWidget* other = [] {
            auto* widget = new QWidget;
            widget->resize(100, 100);
            return widget;
        }();
        other->show();
        other->activateWindow();
        ASSERT_TRUE(testing::waitForActive(other));
    }
};

TEST_F(PanelWindowTest, AnchoredPanelIsAFramelessToolWindowByTheIcon) {
    const auto window = panel(PanelWindow::Mode::anchored);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->windowType(), Qt::Tool);

    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect icon(free.center().x(), free.top(), 22, 22);
    window->showAt(icon);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(320, 200));
    EXPECT_EQ(window->pos(), PanelPlacement::place(QSize(320, 200), icon, free));
}

TEST_F(PanelWindowTest, ClickToggles) {
    const auto window = panel(PanelWindow::Mode::anchored);
    window->toggle(QRect());
    EXPECT_TRUE(window->isVisible());
    window->toggle(QRect());
    EXPECT_FALSE(window->isVisible());
    window->toggle(QRect());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(PanelWindowTest, FocusLossAndEscapeHideIt) {
    const auto window = panel(PanelWindow::Mode::anchored);
    window->setReopenGrace(std::chrono::milliseconds(0));
    window->showAt(QRect());
    ASSERT_TRUE(testing::waitForActive(window.get()));
    takeFocusAway();
    EXPECT_FALSE(window->isVisible());

    // With no grace a later click opens it again.
    window->toggle(QRect());
    ASSERT_TRUE(testing::waitForActive(window.get()));
    QTest::keyClick(window->content(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(PanelWindowTest, ClickThatTookTheFocusDoesNotReopen) {
    const auto window = panel(PanelWindow::Mode::anchored);
    window->setReopenGrace(std::chrono::hours(1));
    window->toggle(QRect());
    ASSERT_TRUE(testing::waitForActive(window.get()));
    // Clicking the icon first takes the focus, then arrives as a click.
    takeFocusAway();
    EXPECT_FALSE(window->isVisible());
    window->toggle(QRect());
    EXPECT_FALSE(window->isVisible());
    // The next click opens it.
    window->toggle(QRect());
    EXPECT_TRUE(window->isVisible());

    // Closed with Escape, it opens again at the very next click.
    ASSERT_TRUE(testing::waitForActive(window.get()));
    QTest::keyClick(window->content(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    window->toggle(QRect());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(PanelWindowTest, PullDownMenuOfTheContentKeepsItOpen) {
    const auto window = panel(PanelWindow::Mode::anchored);
    window->showAt(QRect());
    ASSERT_TRUE(testing::waitForActive(window.get()));
    QMenu menu(window->content());
    menu.addAction(QStringLiteral("For 1 hour"));
    menu.popup(window->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(testing::waitForExposed(&menu));
    EXPECT_TRUE(window->isVisible());
    menu.close();
    EXPECT_TRUE(window->isVisible());
}

// The lid confirmation is asked from the panel: answering it must not leave
// the user with a closed panel and a switch they cannot see.
TEST_F(PanelWindowTest, ItsOwnDialogKeepsItOpenAndGivesTheFocusBack) {
    const auto window = panel(PanelWindow::Mode::anchored);
    window->showAt(QRect());
    ASSERT_TRUE(testing::waitForActive(window.get()));
    auto* question = new QMessageBox(QMessageBox::Warning, QStringLiteral("Sure?"), QStringLiteral("Sure?"),
                                     QMessageBox::Ok | QMessageBox::Cancel, window->content());
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->open();
    ASSERT_TRUE(testing::waitForActive(question));
    // As an X server tells it: the question took the focus from the panel.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(window.get(), &deactivate);
    EXPECT_TRUE(window->isVisible()) << "the question belongs to the panel";

    question->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(testing::waitForActive(window.get())) << "the panel has the focus again";
    // Another window taking the focus still closes it.
    takeFocusAway();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(PanelWindowTest, WithoutTrayItIsAnOrdinaryWindowThatStays) {
    const auto window = panel(PanelWindow::Mode::ordinary);
    EXPECT_EQ(window->windowType(), Qt::Window);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    window->toggle(QRect());
    ASSERT_TRUE(testing::waitForActive(window.get()));
    QTest::keyClick(window->content(), Qt::Key_Escape);
    takeFocusAway();
    dismissMenuPanel();
    EXPECT_TRUE(window->isVisible());
    window->toggle(QRect());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(PanelWindowTest, DismissClosesTheOpenPanelOnly) {
    // Nothing open: nothing happens.
    dismissMenuPanel();

    const auto closed = panel(PanelWindow::Mode::anchored);
    const auto open = panel(PanelWindow::Mode::anchored);
    QWidget other;
    other.show();
    open->showAt(QRect());
    dismissMenuPanel();
    EXPECT_FALSE(open->isVisible());
    EXPECT_FALSE(closed->isVisible());
    EXPECT_TRUE(other.isVisible());
}

TEST_F(PanelWindowTest, NewContentReplacesTheOld) {
    const auto window = panel(PanelWindow::Mode::anchored);
    QPointer<QWidget> old = window->content();
    auto* next = new QLabel(QStringLiteral("next"));
    window->setContent(next);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(window->content(), next);
    EXPECT_EQ(next->parentWidget(), window.get());
}

} // namespace
} // namespace orvia
