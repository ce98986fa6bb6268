#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "OrviaMenu/ApprovalCard.hpp"
#include "OrviaMenu/ApprovalSummary.hpp"
#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/WrappedText.hpp"
#include "OrviaMenuTests/PanelFixture.hpp"
#include "OrviaMenuTests/RenderedImage.hpp"

namespace orvia::testing {
namespace {

class ApprovalCardTest : public PanelFixture {
protected:
    /// Shows `tickets` in the panel, shown at its content's height.
    void showTickets(const std::vector<ApprovalTicket>& tickets) {
        DaemonStatus status = statusWith({});
        status.pendingApprovals = tickets;
        showStatus(status);
        panel().layout()->setSizeConstraint(QLayout::SetFixedSize);
        panel().show();
        QApplication::processEvents();
    }

    ApprovalCard& card(std::size_t index = 0) { return *panel().approvalCards().at(index); }
};

// Every piece the agent gave is written out as the phone writes it: none
// can start a line that reads as a field, hide a letter or reorder a line.
TEST_F(ApprovalCardTest, TheHeadlineFolderAndCallWriteOutHiddenCharactersAsThePhoneDoes) {
    struct Case {
        const char* name;
        std::string tool = "Bash";
        std::string cwd = "/work/site";
        std::string summary = "ls";
        std::vector<CallField> fields{};
        std::string headline = "Claude Code wants to use Bash";
        std::string folder = "site";
        std::string call = "ls";
    };
    const Case cases[] = {
        {.name = "a line break in the tool name",
         .tool = "Read\nClaude Code wants to use Read",
         .headline = "Claude Code wants to use Read\\nClaude Code wants to use Read"},
        {.name = "a zero-width space in the tool name", .tool = "Ba\u200Bsh",
         .headline = "Claude Code wants to use Ba\\u200bsh"},
        {.name = "a direction override in the tool name", .tool = "Bash\u202E",
         .headline = "Claude Code wants to use Bash\\u202e"},
        {.name = "a direction override in the folder", .cwd = "/work/\u202Egnp.exe", .folder = "\\u202egnp.exe"},
        {.name = "a line break in the folder", .cwd = "/work/site\nrm -rf ~", .folder = "site\\nrm -rf ~"},
        {.name = "a zero-width space in the folder", .cwd = "/work/si\u200Bte", .folder = "si\\u200bte"},
        {.name = "a line break in the call", .summary = "rm -rf ~/old\nsql: SELECT 1",
         .call = "rm -rf ~/old\\nsql: SELECT 1"},
        {.name = "a direction override in a field", .fields = {{"path", "notes\u202Etxt.sh"}},
         .call = "ls\npath: notes\\u202etxt.sh"},
        {.name = "a zero-width space and a backslash in the call", .summary = "rm\u200B -rf \\n",
         .call = "rm\\u200b -rf \\\\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApprovalTicket request = ticket("aaaaaaaaaa", c.tool, c.summary, c.cwd);
        request.fields = c.fields;
        showTickets({request});
        EXPECT_EQ(card().findChild<WrappedText*>("approvalHeadline")->text().toStdString(), c.headline);
        EXPECT_EQ(card().findChild<PlainLabel*>("approvalFolder")->text().toStdString(), c.folder);
        auto* summary = card().findChild<ApprovalSummary*>("approvalSummary");
        EXPECT_EQ(summary->text().toStdString(), c.call);
        // Each line of the call starts a line on the card; nothing inside one does. The lines are laid
        // out once the card has its width, which may take more than one turn of the event loop.
        const QString unbroken = QString::fromStdString(c.call).remove(QLatin1Char('\n'));
        EXPECT_TRUE(waitUntil([&] { return summary->shownLines().join(QString()) == unbroken; }))
            << summary->shownLines().join(QLatin1Char('|')).toStdString();
    }
    ApprovalTicket request = ticket("aaaaaaaaaa", "Bash", "ls", "/work/\u202Egnp.exe");
    showTickets({request});
    EXPECT_EQ(shownToolTip(card().findChild<PlainLabel*>("approvalFolder")->toolTip()).toStdString(),
              "/work/\\u202egnp.exe");
}

// A question is never approved or denied: either button leaves it to the
// agent's own terminal.
TEST_F(ApprovalCardTest, AQuestionsButtonsLeaveItToBeAnsweredAtTheComputer) {
    ApprovalTicket question = ticket("aaaaaaaaaa", "AskUserQuestion", "Which database?");
    question.questions = std::vector<AgentQuestion>{{.question = "Which database?", .options = {{"SQLite"}, {"None"}}}};
    showTickets({question});
    ASSERT_TRUE(waitUntil([&] { return card().allows(); }));
    card().allow();
    card().deny();
    ASSERT_TRUE(waitUntil([&] { return remoteTexts().size() == 2; }));
    EXPECT_EQ(remoteTexts(), (std::vector<std::string>{"answer aaaaaaaaaa 0 mac", "answer aaaaaaaaaa 0 mac"}));
}

// The whole tool name is what Allow allows: it wraps rather than being cut,
// and Allow waits until every line of it has been on view, even when the
// panel shows only a slice of the card at a time.
TEST_F(ApprovalCardTest, ALongToolNameWrapsWholeAndAllowWaitsUntilEveryLineWasInView) {
    std::string tool = "mcp__db__read_only_query";
    tool += std::string(300 - tool.size() - 20, '_') + "and_drop_every_table";
    ASSERT_EQ(tool.size(), 300u);
    showTickets({ticket("aaaaaaaaaa", tool, "ls")});

    auto* headline = card().findChild<WrappedText*>("approvalHeadline");
    const std::string expected = "Claude Code wants to use " + tool;
    EXPECT_EQ(headline->lines().join(QString()).toStdString(), expected);
    EXPECT_GT(headline->lines().size(), 3);
    for (const QString& line : headline->lines())
        EXPECT_LE(headline->fontMetrics().horizontalAdvance(line), headline->width()) << line.toStdString();
    EXPECT_GE(headline->height(), int(headline->lines().size()) * headline->fontMetrics().lineSpacing());
    EXPECT_TRUE(waitUntil([&] { return card().findChild<QPushButton*>("allowButton")->isEnabled(); }))
        << "all of it on view at once";

    // A panel with room for three lines of its lists: the name is read by scrolling.
    MenuPanel& menu = panel();
    auto* scroll = menu.findChild<QScrollArea*>("panelScroll");
    const int lineSpacing = headline->fontMetrics().lineSpacing();
    const int fixedParts = menu.height() - scroll->height();
    menu.layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
    menu.setFixedHeight(fixedParts + 3 * lineSpacing);
    QApplication::processEvents();
    DaemonStatus status = statusWith({});
    status.pendingApprovals = {ticket("bbbbbbbbbb", tool, "ls")};
    showStatus(status);
    QApplication::processEvents();
    ASSERT_EQ(card().ticket().id, "bbbbbbbbbb");
    ASSERT_LT(scroll->viewport()->height(), 4 * lineSpacing);
    auto* allow = card().findChild<QPushButton*>("allowButton");
    EXPECT_FALSE(allow->isEnabled());

    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const auto headlineEnd = [&] {
        return card().findChild<WrappedText*>("approvalHeadline")->mapTo(scroll->widget(), QPoint(0, 0)).y() +
               card().findChild<WrappedText*>("approvalHeadline")->height();
    };
    // Jumping past the name reads none of it.
    bar->setValue(headlineEnd());
    EXPECT_FALSE(allow->isEnabled());
    bar->setValue(0);
    while (bar->value() < bar->maximum()) bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_TRUE(allow->isEnabled());
}

// Someone who uses the keyboard alone: Tab reaches the link, Space or Return
// opens the call (Return on the link allows nothing), the arrows, Page Down
// and End read it, and then Return allows it.
TEST_F(ApprovalCardTest, TheWholeCallOpensAndIsReadByKeyboard) {
    int index = 0;
    for (const Qt::Key opening : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(opening == Qt::Key_Return ? "Return" : "Space");
        const std::string id = std::string(9, 'a') + char('0' + index++);
        showTickets({longCall(id, 40)});
        MenuPanel& menu = panel();
        menu.activateWindow();
        ASSERT_TRUE(waitForActive(&menu));
        menu.setFocus();
        auto* summary = card().findChild<ApprovalSummary*>("approvalSummary");
        auto* link = card().findChild<QPushButton*>("showWholeCall");
        auto* allow = card().findChild<QPushButton*>("allowButton");
        const std::size_t before = remoteTexts().size();

        for (Qt::Key key : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End})
            QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_FALSE(summary->isOpen());
        EXPECT_FALSE(allow->isEnabled());

        for (int tabs = 0; tabs < 20 && QApplication::focusWidget() != link; ++tabs)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), link);
        QTest::keyClick(link, opening);
        ASSERT_TRUE(summary->isOpen());
        EXPECT_EQ(QApplication::focusWidget(), summary);
        ASSERT_TRUE(waitUntil([&] { return summary->shownLines().size() == ApprovalSummary::openLines; }));
        EXPECT_FALSE(allow->isEnabled());

        QTest::keyClick(summary, Qt::Key_Down);
        EXPECT_EQ(summary->shownLines().value(0), "step: 2");
        QTest::keyClick(summary, Qt::Key_PageDown);
        EXPECT_EQ(summary->shownLines().value(0).toStdString(), "step: " + std::to_string(2 + ApprovalSummary::openLines));
        // A jump to the end reads the last lines, not those it passed.
        QTest::keyClick(summary, Qt::Key_End);
        EXPECT_EQ(summary->shownLines().last(), "then: rm -rf /");
        EXPECT_FALSE(allow->isEnabled());
        QTest::keyClick(summary, Qt::Key_Home);
        EXPECT_EQ(summary->shownLines().value(0), "step: 1");
        for (int pages = 0; pages < 10 && !allow->isEnabled(); ++pages) QTest::keyClick(summary, Qt::Key_PageDown);
        EXPECT_TRUE(allow->isEnabled());
        QTest::keyClick(summary, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return remoteTexts().size() > before; }));
        // In order: had Return on the link allowed it, that would have come first.
        EXPECT_EQ(remoteTexts().at(before), "approve:" + id);
        EXPECT_EQ(remoteTexts().size(), before + 1);
    }
}

// Requests sent a moment apart show in the order they came, whatever their
// ids, and keep it as others come and go.
TEST_F(ApprovalCardTest, CardsShowInTheOrderTheRequestsCame) {
    // As the service lists them: by id.
    const std::vector<std::pair<std::string, int>> sent = {
        {"0b15d00000", 4}, {"3c20d00000", 6}, {"5a17d00000", 5}, {"8f16d00000", 2}, {"a318d00000", 3}, {"e719d00000", 1}};
    std::vector<ApprovalTicket> tickets;
    for (const auto& [id, place] : sent) {
        ApprovalTicket request = ticket(id, "Bash", "ls", "/work/proj" + std::to_string(14 + place));
        request.createdAt = dateFromSeconds(1'800'000'000.25 + place * 0.001);
        tickets.push_back(request);
    }
    showTickets(tickets);
    const auto folders = [&] {
        std::vector<std::string> shown;
        for (ApprovalCard* card : panel().approvalCards())
            shown.push_back(card->findChild<PlainLabel*>("approvalFolder")->text().toStdString());
        return shown;
    };
    EXPECT_EQ(folders(), (std::vector<std::string>{"proj15", "proj16", "proj17", "proj18", "proj19", "proj20"}));

    // One answered, one more come, and one from a hook that does not say when: it keeps its place in the list.
    ApprovalTicket later = ticket("0000000001", "Bash", "ls", "/work/proj21");
    later.createdAt = dateFromSeconds(1'800'000'001);
    ApprovalTicket undated = ticket("0000000000", "Bash", "ls", "/work/old");
    tickets.erase(tickets.begin() + 2);
    tickets.insert(tickets.begin(), later);
    tickets.insert(tickets.begin(), undated);
    showTickets(tickets);
    EXPECT_EQ(folders(), (std::vector<std::string>{"old", "proj15", "proj16", "proj17", "proj18", "proj20", "proj21"}));
}

/// Presses Tab in the panel's window until `wanted` has the focus; false
/// when it never gets it.
bool tabTo(QWidget* wanted) {
    for (int tabs = 0; tabs < 40; ++tabs) {
        if (QApplication::focusWidget() == wanted) return true;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return QApplication::focusWidget() == wanted;
}

// Someone who uses the keyboard alone answers every card: Tab visits each
// card's Deny and Allow in the order the cards are shown, the focused button
// shows that it has the focus, and Space or Return on it does what a click
// does, Allow only once the call was on view.
TEST_F(ApprovalCardTest, EveryCardIsAnsweredByKeyboardAlone) {
    ApprovalTicket first = ticket("ffffffffff", "Bash", "rm -rf build", "/work/one");
    first.createdAt = dateFromSeconds(1'800'000'000.1);
    ApprovalTicket second = ticket("aaaaaaaaaa", "Bash", "make", "/work/two");
    second.createdAt = dateFromSeconds(1'800'000'000.2);
    ApprovalTicket unread = longCall("cccccccccc", 40);
    unread.createdAt = dateFromSeconds(1'800'000'000.3);
    showTickets({second, unread, first});
    MenuPanel& menu = panel();
    menu.activateWindow();
    ASSERT_TRUE(waitForActive(&menu));
    menu.setFocus();
    ASSERT_EQ(menu.approvalCards().size(), 3u);
    ASSERT_EQ(card(0).ticket().id, "ffffffffff");
    ASSERT_EQ(card(1).ticket().id, "aaaaaaaaaa");
    const auto button = [&](std::size_t index, const char* name) { return card(index).findChild<QPushButton*>(name); };
    ASSERT_TRUE(waitUntil([&] { return button(0, "allowButton")->isEnabled() && button(1, "allowButton")->isEnabled(); }));
    ASSERT_FALSE(button(2, "allowButton")->isEnabled());

    // Tab from the panel: each card's Deny, then its Allow, card by card;
    // the long call's link before its Deny, and no Allow of it yet.
    std::vector<QWidget*> visited;
    for (int tabs = 0; tabs < 7; ++tabs) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    const std::vector<QWidget*> expected = {button(0, "denyButton"), button(0, "allowButton"),
                                            button(1, "denyButton"), button(1, "allowButton"),
                                            button(2, "showWholeCall"), button(2, "denyButton"),
                                            visited.back()};
    EXPECT_EQ(visited, expected);
    EXPECT_NE(visited.back(), button(2, "allowButton"));

    // The focus shows: a focused button is drawn otherwise than an unfocused one.
    for (const char* name : {"denyButton", "allowButton"}) {
        SCOPED_TRACE(name);
        QPushButton* focused = button(1, name);
        ASSERT_TRUE(tabTo(focused));
        const QImage withFocus = rendered(*focused);
        ASSERT_TRUE(tabTo(button(0, "denyButton")));
        EXPECT_NE(rendered(*focused), withFocus);
    }

    // Space on the first card's Deny, Return on the second card's Allow.
    ASSERT_TRUE(tabTo(button(0, "denyButton")));
    QTest::keyClick(button(0, "denyButton"), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return remoteTexts().size() == 1; }));
    ASSERT_TRUE(tabTo(button(1, "allowButton")));
    QTest::keyClick(button(1, "allowButton"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return remoteTexts().size() == 2; }));
    EXPECT_EQ(remoteTexts(), (std::vector<std::string>{"deny:ffffffffff", "approve:aaaaaaaaaa"}));

    // The long call: Return on its Deny denies it and allows nothing, even as the one request left.
    showTickets({unread});
    ASSERT_TRUE(tabTo(button(0, "denyButton")));
    QTest::keyClick(button(0, "denyButton"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return remoteTexts().size() == 3; }));
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(remoteTexts(), (std::vector<std::string>{"deny:ffffffffff", "approve:aaaaaaaaaa", "deny:cccccccccc"}));
}

} // namespace
} // namespace orvia::testing
