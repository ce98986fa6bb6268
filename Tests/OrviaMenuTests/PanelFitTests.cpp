#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "OrviaMenu/ApprovalCard.hpp"
#include "OrviaMenu/PanelWindow.hpp"
#include "OrviaMenuTests/PanelFixture.hpp"

namespace orvia::testing {
namespace {

class PanelFitTest : public PanelFixture {
protected:
    /// More than the offscreen screen holds: requests, questions and runs.
    static DaemonStatus crowdedStatus() {
        DaemonStatus status = statusWith({});
        status.pendingApprovals = {ticket("aaaaaaaaaa", "Bash", "npm run migrate", "/work/api")};
        for (const char* id : {"bbbbbbbbbb", "cccccccccc", "dddddddddd"}) {
            ApprovalTicket question = ticket(id, "AskUserQuestion", "Which database?", "/work/api");
            question.questions = std::vector<AgentQuestion>{{.question = "Which database?", .options = {{"a"}, {"b"}}}};
            status.pendingApprovals.push_back(question);
        }
        for (const char* session : {"a", "b", "c", "d"})
            status.runs.push_back(runView(AgentKind::claude(), session, RunStatus::working, "/work/api"));
        return status;
    }

    /// The panel in its window by a tray icon at the top right of the screen.
    std::unique_ptr<PanelWindow> openPanel() {
        auto window = std::make_unique<PanelWindow>(PanelWindow::Mode::anchored);
        window->setContent(new MenuPanel(*model, recordingActions()));
        window->showAt(iconAt());
        return window;
    }

    static QRect freeArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    static QRect iconAt() { return QRect(freeArea().right() - 40, freeArea().top(), 24, 24); }

    /// Whether all of `widget` lies inside its window.
    static bool wholeInWindow(QWidget* widget) {
        return widget && widget->isVisible() &&
               widget->window()->rect().contains(QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()));
    }
};

TEST_F(PanelFitTest, APanelWithMoreThanTheScreenHoldsStaysOnItKeepsItsOwnItemsAndScrolls) {
    showStatus(crowdedStatus());
    auto window = openPanel();
    ASSERT_TRUE(waitForExposed(window.get()));
    auto* scroll = window->findChild<QScrollArea*>("panelScroll");
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(window->content()->sizeHint().height(), freeArea().height()) << "all of it would overflow the screen";

    EXPECT_LE(window->height(), freeArea().height());
    EXPECT_TRUE(freeArea().contains(window->frameGeometry())) << window->frameGeometry().y();
    for (const char* item : {"keepAwakeBlock", "sleepItem", "settingsItem", "quitItem", "reportItem", "masterSwitch"})
        EXPECT_TRUE(wholeInWindow(window->findChild<QWidget*>(item))) << item;

    // The wheel over the lists scrolls them; so do the keys while the panel has them.
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const QPointF at(20, 20);
    QWheelEvent down(at, scroll->viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &down);
    EXPECT_GT(bar->value(), 0);
    QTest::keyClick(window->content(), Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    QTest::keyClick(window->content(), Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
}

// A card out of the panel's view has not been read: each line of its call
// counts once it was on view, whatever the card's own box shows.
TEST_F(PanelFitTest, ACardScrolledOutOfThePanelIsAllowedOnlyOnceItsLinesWereInView) {
    DaemonStatus status = crowdedStatus();
    // Three lines, all in the card's box; the view's edge can cut across them.
    ApprovalTicket last = ticket("eeeeeeeeee", "Bash", "rm -rf /tmp/old");
    last.fields = {{"timeout", "60"}, {"description", "tidy up"}};
    status.pendingApprovals.push_back(last);
    showStatus(status);
    auto window = openPanel();
    ASSERT_TRUE(waitForExposed(window.get()));
    auto& menu = *static_cast<MenuPanel*>(window->content());
    auto* scroll = window->findChild<QScrollArea*>("panelScroll");
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    ApprovalCard* first = menu.approvalCards().front();
    ApprovalCard* below = menu.approvalCards().back();
    ASSERT_EQ(below->ticket().id, "eeeeeeeeee");
    EXPECT_TRUE(waitUntil([&] { return first->allows(); })) << "the first card is on view whole";
    EXPECT_FALSE(below->allows());

    // Scrolled so the view ends inside the card's call: its upper lines are read, not the rest.
    auto* summary = below->findChild<QWidget*>("approvalSummary");
    const int callTop = summary->mapTo(scroll->widget(), QPoint(0, 0)).y();
    bar->setValue(callTop + summary->height() / 2 - scroll->viewport()->height());
    EXPECT_FALSE(below->allows());
    EXPECT_FALSE(below->findChild<QPushButton*>("allowButton")->isEnabled());

    scroll->ensureWidgetVisible(below, 0, 0);
    EXPECT_TRUE(below->allows());
    EXPECT_TRUE(below->findChild<QPushButton*>("allowButton")->isEnabled());
}

// New requests while the panel is open: it grows only as far as the screen
// lets it, and stays by its icon and on the screen.
TEST_F(PanelFitTest, APanelThatGrowsWhileOpenStaysOnTheScreen) {
    showStatus(statusWith({}));
    auto window = openPanel();
    ASSERT_TRUE(waitForExposed(window.get()));
    const int before = window->height();

    showStatus(crowdedStatus());
    ASSERT_TRUE(waitUntil([&] { return window->height() > before; }));
    EXPECT_LE(window->height(), freeArea().height());
    EXPECT_TRUE(waitUntil([&] { return freeArea().contains(window->frameGeometry()); }))
        << window->frameGeometry().y() << "+" << window->frameGeometry().height();
}

} // namespace
} // namespace orvia::testing
