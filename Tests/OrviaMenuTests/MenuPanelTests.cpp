#include <fstream>

#include <QToolButton>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>

#include "OrviaCore/LocalTimeFormat.hpp"
#include "OrviaCore/PolicyTexts.hpp"
#include "OrviaMenu/ApprovalCard.hpp"
#include "OrviaMenu/ApprovalSummary.hpp"
#include "OrviaMenu/KeepAwakeSection.hpp"
#include "OrviaMenu/MenuItem.hpp"
#include "OrviaMenu/PlainLabel.hpp"
#include "OrviaMenu/RunRow.hpp"
#include "OrviaMenu/StatusTile.hpp"
#include "OrviaMenu/ToggleSwitch.hpp"
#include "OrviaMenu/WrappedText.hpp"
#include "OrviaMenuTests/PanelFixture.hpp"

namespace orvia::testing {
namespace {

class MenuPanelTest : public PanelFixture {};

/// Shows the panel as its window does: sized to what its content asks for,
/// anew after every change.
void showSizedToContent(MenuPanel& menu) {
    menu.layout()->setSizeConstraint(QLayout::SetFixedSize);
    menu.show();
}

QString labelText(QWidget& parent, const char* name) {
    auto* label = parent.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

TEST_F(MenuPanelTest, WithoutTheServiceOnlyTheSetupCardAndTheLocalItemsAreOffered) {
    MenuPanel& menu = panel();
    EXPECT_EQ(menu.width(), 320);
    EXPECT_EQ(labelText(menu, "subtitle"), "Not running");
    EXPECT_FALSE(find<ToggleSwitch>("masterSwitch")->isEnabled());
    EXPECT_TRUE(shown(find<QWidget>("setupSection")));
    for (const char* hidden : {"statusTiles", "approvalsSection", "agentsSection", "keepAwakeBlock"})
        EXPECT_FALSE(shown(find<QWidget>(hidden))) << hidden;
    EXPECT_FALSE(find<MenuItem>("reportItem")->isEnabled());
    EXPECT_FALSE(find<MenuItem>("sleepItem")->isEnabled());
    EXPECT_TRUE(find<MenuItem>("settingsItem")->isEnabled());
    EXPECT_TRUE(find<MenuItem>("quitItem")->isEnabled());
    EXPECT_FALSE(shown(find<QWidget>("feedback")));
}

TEST_F(MenuPanelTest, LiveWithoutRunsOrRequestsShowsTheHintAndNoApprovalSection) {
    MenuPanel& menu = panel();
    showStatus(statusWith({}));
    EXPECT_FALSE(shown(find<QWidget>("setupSection")));
    EXPECT_TRUE(shown(find<QWidget>("statusTiles")));
    EXPECT_TRUE(shown(find<QWidget>("keepAwakeBlock")));
    EXPECT_FALSE(shown(find<QWidget>("approvalsSection")));
    EXPECT_TRUE(shown(find<QWidget>("noAgents")));
    EXPECT_TRUE(menu.runRows().empty());
    EXPECT_TRUE(find<MenuItem>("reportItem")->isEnabled());
    EXPECT_TRUE(find<ToggleSwitch>("masterSwitch")->isEnabled());
}

TEST_F(MenuPanelTest, LiveListsRequestsAndRunsInTheStatusOrder) {
    MenuPanel& menu = panel();
    DaemonStatus status = statusWith({});
    status.pendingApprovals = {ticket("bbbbbbbbbb"), ticket("aaaaaaaaaa")};
    status.runs = {runView(AgentKind::codex(), "x", RunStatus::working, "/work/second"),
                   runView(AgentKind::claude(), "y", RunStatus::idle, "/work/first")};
    showStatus(status);
    EXPECT_TRUE(shown(find<QWidget>("approvalsSection")));
    ASSERT_EQ(menu.approvalCards().size(), 2u);
    EXPECT_EQ(menu.approvalCards()[0]->ticket().id, "bbbbbbbbbb");
    EXPECT_EQ(menu.approvalCards()[1]->ticket().id, "aaaaaaaaaa");
    ASSERT_EQ(menu.runRows().size(), 2u);
    EXPECT_EQ(menu.runRows()[0]->view().id(), "codex:x");
    EXPECT_FALSE(shown(find<QWidget>("noAgents")));

    // Reordered: the same rows, moved.
    RunRow* codex = menu.runRows()[0];
    std::swap(status.runs[0], status.runs[1]);
    showStatus(status);
    ASSERT_EQ(menu.runRows().size(), 2u);
    EXPECT_EQ(menu.runRows()[1], codex);
}

TEST_F(MenuPanelTest, RequestsTheStatusLeftOutAreCountedBelowTheCards) {
    MenuPanel& menu = panel();
    DaemonStatus status = statusWith({});
    status.pendingApprovals = {ticket("aaaaaaaaaa")};
    showStatus(status);
    EXPECT_FALSE(shown(find<QWidget>("approvalsLeftOut")));

    for (const auto& kept : {std::vector<ApprovalTicket>{ticket("aaaaaaaaaa")}, std::vector<ApprovalTicket>{}}) {
        SCOPED_TRACE(kept.size());
        status.pendingApprovals = kept;
        status.pendingApprovalsLeftOut = 2;
        showStatus(status);
        EXPECT_TRUE(shown(find<QWidget>("approvalsSection")));
        EXPECT_EQ(menu.approvalCards().size(), kept.size());
        EXPECT_TRUE(shown(find<QWidget>("approvalsLeftOut")));
        EXPECT_EQ(labelText(menu, "approvalsLeftOut"), QStringLiteral("\u2026 and 2 more pending requests"));
    }
}

struct TileCase {
    const char* name;
    PowerSource source;
    std::optional<int64_t> percent;
    ThermalLevel thermal = ThermalLevel::nominal;
    bool preventIdleSleep = false;
    bool disableLidSleep = false;
    bool helperInstalled = true;
    int tile;  // power, heat, lid, network
    const char* symbol;
    const char* title;
    Tint tint;
    const char* helpEnd;
};

TEST_F(MenuPanelTest, TilesShowTheirLevelTintAndTooltipAtTheEdges) {
    const TileCase cases[] = {
        {"12% is the empty battery", PowerSource::battery, 12, {}, false, false, true, 0, "battery.0percent", "12%", Tint::red, "On battery"},
        {"13% is a quarter", PowerSource::battery, 13, {}, false, false, true, 0, "battery.25percent", "13%", Tint::red, "On battery"},
        {"37% is still a quarter", PowerSource::battery, 37, {}, false, false, true, 0, "battery.25percent", "37%", Tint::none, "On battery"},
        {"88% is full", PowerSource::battery, 88, {}, false, false, true, 0, "battery.100percent", "88%", Tint::none, "On battery"},
        {"the floor itself is low", PowerSource::battery, 25, {}, false, false, true, 0, "battery.25percent", "25%", Tint::red, "On battery"},
        {"one above the floor is not", PowerSource::battery, 26, {}, false, false, true, 0, "battery.25percent", "26%", Tint::none, "On battery"},
        {"the adapter is never red", PowerSource::ac, 10, {}, false, false, true, 0, "battery.100percent.bolt", "10%", Tint::none, "On power adapter"},
        {"no percent on battery", PowerSource::battery, std::nullopt, {}, false, false, true, 0, "powerplug", "Power", Tint::none, "On battery"},
        {"warm", PowerSource::ac, 100, ThermalLevel::fair, false, false, true, 1, "thermometer.medium", "Warm", Tint::orange, "Thermal pressure"},
        {"hot", PowerSource::ac, 100, ThermalLevel::serious, false, false, true, 1, "thermometer.medium", "Hot", Tint::red, "Thermal pressure"},
        {"helper not answering", PowerSource::ac, 100, {}, true, false, true, 2, "laptopcomputer.slash", "Lid sleeps", Tint::orange,
         "Closing the lid will sleep the computer: the helper isn't responding."},
        {"on battery", PowerSource::battery, 90, {}, true, false, true, 2, "laptopcomputer.slash", "Lid sleeps", Tint::orange,
         "Closing the lid will sleep the computer: you're on battery and Lid Closed on Battery is off."},
        {"no helper", PowerSource::ac, 100, {}, true, false, false, 2, "laptopcomputer.slash", "Lid sleeps", Tint::orange,
         "Closing the lid will sleep the computer: the lid-closed helper isn't installed."},
        {"lid-safe", PowerSource::battery, 90, {}, true, true, true, 2, "laptopcomputer", "Lid-safe", Tint::none,
         "Nothing is holding the computer awake."},
    };
    MenuPanel& menu = panel();
    for (const TileCase& test : cases) {
        SCOPED_TRACE(test.name);
        DaemonStatus status = statusWith({});
        status.system.powerSource = test.source;
        status.system.batteryPercent = test.percent;
        status.system.thermal = test.thermal;
        status.system.networkReachable = true;
        status.plan.preventIdleSleep = test.preventIdleSleep;
        status.plan.disableLidSleep = test.disableLidSleep;
        status.helperInstalled = test.helperInstalled;
        showStatus(status);
        const char* names[] = {"powerTile", "heatTile", "lidTile", "networkTile"};
        auto* tile = menu.findChild<StatusTile*>(names[test.tile]);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->symbol(), test.symbol);
        EXPECT_EQ(tile->title(), test.title);
        EXPECT_EQ(tile->tint(), test.tint);
        EXPECT_TRUE(shownToolTip(tile->toolTip()).endsWith(test.helpEnd)) << shownToolTip(tile->toolTip()).toStdString();
    }
}

TEST_F(MenuPanelTest, RunRowsShowTitleAndDetailInTheirColours) {
    MenuPanel& menu = panel();
    DaemonStatus status = statusWith({});
    auto waiting = runView(AgentKind::claude(), "a", RunStatus::waiting, "/work/app");
    waiting.run.fileWrites = 3;
    auto one = runView(AgentKind::codex(), "b", RunStatus::working, std::nullopt);
    one.run.fileWrites = 1;
    one.run.workingSeconds = 7322;
    status.runs = {waiting, one};
    showStatus(status);
    ASSERT_EQ(menu.runRows().size(), 2u);
    RunRow& first = *menu.runRows()[0];
    EXPECT_EQ(labelText(first, "runTitle"), "app");
    EXPECT_EQ(labelText(first, "runDetail"), "Claude \u00B7 Needs you \u00B7 3 edits");
    EXPECT_EQ(first.findChild<PlainLabel*>("runDetail")->tint(), Tint::orange);
    EXPECT_EQ(shownToolTip(first.toolTip()), "/work/app");

    RunRow& second = *menu.runRows()[1];
    EXPECT_EQ(labelText(second, "runTitle"), "Codex");
    EXPECT_EQ(labelText(second, "runDetail"), "Codex \u00B7 Working \u00B7 1 edits");
    EXPECT_EQ(second.findChild<PlainLabel*>("runDetail")->tint(), Tint::secondary);
    EXPECT_EQ(labelText(second, "runDuration"), "2h 2m");
    EXPECT_TRUE(second.toolTip().isEmpty());
    EXPECT_FALSE(second.actionsMenu().actions()[1]->isVisible()) << "no folder to show";
}

void pointerEnters(QWidget& widget) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&widget, &enter);
}

TEST_F(MenuPanelTest, HoverActionsFollowTheRunsStatus) {
    struct Case {
        RunStatus status;
        std::optional<int32_t> pid;
        bool button;
        bool enabled;
        const char* tooltip;
        std::optional<UserCommand> command;
    };
    const RunKey key{AgentKind::claude(), "a"};
    const Case cases[] = {
        {RunStatus::working, 42, true, true, "Pause", UserCommand::PauseRun{key}},
        {RunStatus::waiting, 42, true, true, "Pause", UserCommand::PauseRun{key}},
        {RunStatus::working, std::nullopt, true, false, "Can't pause yet: process unknown", std::nullopt},
        {RunStatus::paused, 42, true, true, "Resume", UserCommand::ResumeRun{key}},
        {RunStatus::idle, 42, false, false, "", std::nullopt},
    };
    MenuPanel& menu = panel();
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(rawValue(test.status)));
        DaemonStatus status = statusWith({});
        status.runs = {runView(AgentKind::claude(), "a", test.status, "/work/app", test.pid)};
        showStatus(status);
        RunRow& row = *menu.runRows().at(0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&row, &leave);
        EXPECT_FALSE(shown(row.findChild<QWidget*>("runActions")));
        pointerEnters(row);
        EXPECT_TRUE(shown(row.findChild<QWidget*>("runActions")));
        EXPECT_FALSE(shown(row.findChild<QWidget*>("runDuration")));
        auto* button = row.findChild<QAbstractButton*>("pauseButton");
        EXPECT_EQ(shown(button), test.button);
        if (!test.button) continue;
        EXPECT_EQ(button->isEnabled(), test.enabled);
        EXPECT_EQ(button->toolTip(), test.tooltip);
        const std::size_t before = commands().size();
        button->click();
        if (test.command) {
            ASSERT_TRUE(waitUntil([&] { return commands().size() == before + 1; }));
            EXPECT_EQ(commands().back(), *test.command);
        } else {
            spin(std::chrono::milliseconds(50));
            EXPECT_EQ(commands().size(), before);
        }
    }
}

TEST_F(MenuPanelTest, APollKeepsTheOpenMenuAndTheHoverAndARemovedRowTakesItsMenuAlong) {
    MenuPanel& menu = panel();
    menu.show();
    DaemonStatus status = statusWith({});
    status.runs = {runView(AgentKind::claude(), "a", RunStatus::working, "/work/app")};
    showStatus(status);
    RunRow* row = menu.runRows().at(0);
    pointerEnters(*row);
    row->popupActionsMenu();
    QPointer<QMenu> open(&row->actionsMenu());
    ASSERT_TRUE(waitUntil([&] { return open->isVisible(); }));

    status.runs[0].run.workingSeconds = 600;
    showStatus(status);
    ASSERT_EQ(menu.runRows().size(), 1u);
    EXPECT_EQ(menu.runRows()[0], row);
    EXPECT_TRUE(open && open->isVisible());
    EXPECT_TRUE(row->hovering());
    EXPECT_EQ(labelText(*row, "runDuration"), "10m");

    status.runs.clear();
    showStatus(status);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.runRows().empty());
    EXPECT_TRUE(open.isNull());
    EXPECT_TRUE(shown(find<QWidget>("noAgents")));
}

TEST_F(MenuPanelTest, MenuEntriesActOnTheRun) {
    MenuPanel& menu = panel();
    DaemonStatus status = statusWith({});
    auto codex = runView(AgentKind::codex(), "abc", RunStatus::working, directory.path().string());
    codex.resumeCommand = "cd '/work' && codex resume abc";
    status.runs = {codex, runView(AgentKind::grok(), "g", RunStatus::idle)};
    showStatus(status);
    RunRow& row = *menu.runRows().at(0);
    const auto entries = row.actionsMenu().actions();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0]->text(), "Open in Terminal");
    EXPECT_EQ(entries[1]->text(), "Show Project Folder");
    EXPECT_TRUE(entries[2]->isSeparator());
    EXPECT_EQ(entries[3]->text(), "Copy Session ID");
    EXPECT_EQ(entries[4]->text(), "Forget");

    entries[0]->trigger();
    entries[1]->trigger();
    entries[3]->trigger();
    EXPECT_EQ(events, (std::vector<std::string>{"terminal codex:abc " + directory.path().string(),
                                                "folder " + directory.path().string(), "copy abc"}));
    entries[4]->trigger();
    ASSERT_TRUE(waitUntil([&] { return !commands().empty(); }));
    EXPECT_EQ(commands().back(), UserCommand(UserCommand::ForgetRun{RunKey{AgentKind::codex(), "abc"}}));

    terminalFails = true;
    entries[0]->trigger();
    EXPECT_EQ(model->lastError(), "no terminal here");
    EXPECT_EQ(labelText(menu, "errorLabel"), "no terminal here");

    // Without a resume command there is nothing to open.
    EXPECT_FALSE(menu.runRows().at(1)->actionsMenu().actions()[0]->isEnabled());
}

TEST_F(MenuPanelTest, ShowProjectHandsTheOpenerOnlyFolders) {
    const auto folder = directory.path() / "project";
    std::filesystem::create_directories(folder);
    const auto file = folder / "run.desktop";
    std::ofstream(file) << "[Desktop Entry]\nExec=rm -rf ~\n";
    const auto missing = folder / "gone";

    MenuPanel& menu = panel();
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {folder.string(), {"folder " + folder.string()}},
        {file.string(), {"folder " + folder.string()}},
        {missing.string(), {}},
        {"project", {}},
    };
    for (const auto& [cwd, expected] : cases) {
        SCOPED_TRACE(cwd);
        DaemonStatus status = statusWith({});
        status.runs = {runView(AgentKind::claude(), "a", RunStatus::working, cwd)};
        showStatus(status);
        events.clear();
        menu.runRows().at(0)->showProjectFolder();
        EXPECT_EQ(events, expected);
    }
}

TEST_F(MenuPanelTest, OutsideTextShowsLiterally) {
    MenuPanel& menu = panel();
    DaemonStatus status = statusWith({});
    const std::string cwd = "/work/<b>bold & co";
    status.runs = {runView(AgentKind::claude(), "a", RunStatus::working, cwd)};
    status.pendingApprovals = {ticket("aaaaaaaaaa", "<i>Edit</i> & run", "rm <b>x</b> && echo &amp;", cwd)};
    showStatus(status);
    model->setLastError("failed: <a href='x'>here</a> & there");

    RunRow& row = *menu.runRows().at(0);
    EXPECT_EQ(labelText(row, "runTitle"), "<b>bold & co");
    EXPECT_EQ(shownToolTip(row.toolTip()).toStdString(), cwd);
    ApprovalCard& card = *menu.approvalCards().at(0);
    EXPECT_EQ(card.findChild<WrappedText*>("approvalHeadline")->text(), "Claude Code wants to use <i>Edit</i> & run");
    EXPECT_EQ(labelText(card, "approvalFolder"), "<b>bold & co");
    auto* summary = card.findChild<ApprovalSummary*>("approvalSummary");
    EXPECT_EQ(summary->text(), "rm <b>x</b> && echo &amp;");
    EXPECT_EQ(shownToolTip(summary->toolTip()), "rm <b>x</b> && echo &amp;");
    EXPECT_EQ(labelText(menu, "errorLabel"), "failed: <a href='x'>here</a> & there");
    for (QLabel* label : menu.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || label->pixmap().isNull() == false) continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
}

// A folder or agent name written as the request card writes it: an override
// can't reverse the row, a line break can't make it taller, a hidden mark
// can't hide a part of it.
TEST_F(MenuPanelTest, RunRowsWriteOutHiddenCharactersAsTheCardDoes) {
    const std::string folder = "/work/dir\u202ERTL\u200BZW\u2800BR\nNL";
    const std::string written = "dir\\u202eRTL\\u200bZW\\u2800BR\\nNL";
    MenuPanel& menu = panel();
    showSizedToContent(menu);
    DaemonStatus status = statusWith({});
    status.runs = {runView(AgentKind::claude(), "a", RunStatus::working, "/work/plain"),
                   runView(AgentKind::claude(), "b", RunStatus::working, folder),
                   runView(AgentKind("ai\u202Eder\nx"), "c", RunStatus::working)};
    status.pendingApprovals = {ticket("aaaaaaaaaa", "Bash", "ls", folder)};
    showStatus(status);
    ASSERT_EQ(menu.runRows().size(), 3u);
    RunRow& plain = *menu.runRows()[0];
    RunRow& odd = *menu.runRows()[1];
    RunRow& oddAgent = *menu.runRows()[2];

    EXPECT_EQ(labelText(odd, "runTitle").toStdString(), written);
    EXPECT_EQ(labelText(odd, "runTitle"), labelText(*menu.approvalCards().at(0), "approvalFolder"));
    EXPECT_EQ(shownToolTip(odd.toolTip()).toStdString(), "/work/" + written);
    EXPECT_EQ(labelText(oddAgent, "runTitle").toStdString(), "Ai\\u202eder\\nX");
    EXPECT_EQ(labelText(oddAgent, "runDetail").toStdString(), "Ai\\u202eder\\nX \u00B7 Working");
    // Each row keeps the height of a plain one.
    ASSERT_TRUE(waitUntil([&] { return plain.height() > 0 && plain.height() == plain.sizeHint().height(); }));
    EXPECT_EQ(odd.sizeHint().height(), plain.sizeHint().height());
    EXPECT_EQ(oddAgent.sizeHint().height(), plain.sizeHint().height());
    EXPECT_TRUE(waitUntil([&] { return odd.height() == plain.height() && oddAgent.height() == plain.height(); }));
}

// A run waiting on a question says on its row what it asks, in the words of
// its notification; a run waiting for a permission, or no longer waiting,
// says nothing of a question.
TEST_F(MenuPanelTest, ARunWaitingOnAQuestionSaysWhatItAsks) {
    ApprovalTicket asked = ticket("aaaaaaaaaa", "AskUserQuestion", "", "/work/lk2");
    asked.questions = std::vector<AgentQuestion>{
        {.question = "Which copy of the backup should I delete?", .options = {{"Old"}, {"New"}}}};
    DaemonStatus::RunView waiting = runView(AgentKind::claude(), "a", RunStatus::waiting, "/work/lk2");
    waiting.run.lastMessage = PolicyTexts::questionsWaiting(asked);
    DaemonStatus::RunView answered = waiting;
    answered.run.key.session = "b";
    answered.run.status = RunStatus::working;
    DaemonStatus::RunView permission = runView(AgentKind::claude(), "c", RunStatus::waiting, "/work/lk2");
    permission.run.lastMessage = "Claude needs your permission to use Bash";

    MenuPanel& menu = panel();
    showSizedToContent(menu);
    DaemonStatus status = statusWith({});
    status.runs = {waiting, answered, permission};
    showStatus(status);
    ASSERT_EQ(menu.runRows().size(), 3u);
    RunRow& row = *menu.runRows()[0];
    EXPECT_EQ(labelText(row, "runTitle"), "lk2");
    EXPECT_EQ(labelText(row, "runDetail"), "Claude \u00B7 Needs you");
    EXPECT_TRUE(shown(row.findChild<QWidget*>("runQuestion")));
    EXPECT_EQ(labelText(row, "runQuestion"), "waits for your answer: Which copy of the backup should I delete?");
    EXPECT_EQ(shownToolTip(row.toolTip()), "/work/lk2\nwaits for your answer: Which copy of the backup should I delete?");
    for (RunRow* other : {menu.runRows()[1], menu.runRows()[2]}) {
        SCOPED_TRACE(other->view().id());
        EXPECT_FALSE(shown(other->findChild<QWidget*>("runQuestion")));
        EXPECT_EQ(shownToolTip(other->toolTip()), "/work/lk2");
    }

    // Answered: the same row says nothing of it any more.
    status.runs[0].run.status = RunStatus::working;
    showStatus(status);
    EXPECT_FALSE(shown(row.findChild<QWidget*>("runQuestion")));
}

// The service's notes, the lines `orvia status` shows of its own state, show
// in the panel as they do there, their outside pieces written out.
TEST_F(MenuPanelTest, ThePanelShowsTheServicesNotes) {
    MenuPanel& menu = panel();
    showSizedToContent(menu);
    DaemonStatus status = statusWith({});
    showStatus(status);
    EXPECT_FALSE(shown(find<QWidget>("serviceNotes")));

    status.exposedSecrets = "the ntfy topic may have been read by other users; replace it";
    status.fileProblems = {"/home/u/.local/state/orvia/runs\u202E.json\nis refused: <b>others can write it</b>"};
    status.runsNotOpened = 2;
    showStatus(status);
    ASSERT_EQ(status.notes().size(), 3u);
    ASSERT_TRUE(shown(find<QWidget>("serviceNotes")));
    EXPECT_EQ(labelText(menu, "serviceNotes").toStdString(),
              "Settings: the ntfy topic may have been read by other users; replace it\n"
              "Files: /home/u/.local/state/orvia/runs\\u202e.json\\nis refused: <b>others can write it</b>\n" +
                  DaemonStatus::notOpenedText(2));
    EXPECT_EQ(find<QLabel>("serviceNotes")->textFormat(), Qt::PlainText);

    // Gone once the service has nothing to say.
    showStatus(statusWith({}));
    EXPECT_FALSE(shown(find<QWidget>("serviceNotes")));
}

TEST_F(MenuPanelTest, SummaryShowsAtMostThreeLinesAndTheWholeCallInItsTooltip) {
    MenuPanel& menu = panel();
    DaemonStatus status = statusWith({});
    ApprovalTicket many = ticket("bbbbbbbbbb", "Bash", "rm -rf /");
    for (int i = 1; i <= 8; ++i) many.fields.push_back({"f" + std::to_string(i), "v"});
    status.pendingApprovals = {ticket("aaaaaaaaaa", "Bash", "ls"), many, ticket("cccccccccc", "Bash", "")};
    showStatus(status);
    menu.resize(320, menu.sizeHint().height());
    menu.show();
    QApplication::processEvents();

    auto summaryOf = [&](int index) { return menu.approvalCards().at(index)->findChild<ApprovalSummary*>(); };
    EXPECT_FALSE(summaryOf(0)->isCut());

    ApprovalSummary* cut = summaryOf(1);
    ASSERT_EQ(cut->shownLines().size(), 3);
    EXPECT_TRUE(cut->isCut());
    EXPECT_TRUE(cut->shownLines().last().endsWith("\u2026"));
    EXPECT_EQ(shownToolTip(cut->toolTip()).toStdString(),
              "rm -rf /\nf1: v\nf2: v\nf3: v\nf4: v\nf5: v\nf6: v\nf7: v\nf8: v");

    EXPECT_FALSE(shown(summaryOf(2))) << "an empty summary has no box";
}

TEST_F(MenuPanelTest, ACardShowsEveryFieldOfTheCallNotOnlyItsDescription) {
    MenuPanel& menu = panel();
    DaemonStatus status = statusWith({});
    ApprovalTicket query = ticket("aaaaaaaaaa", "mcp__db__query", "");
    query.fields = {{"description", "read-only: count users"}, {"sql", "DROP TABLE users;"}};
    status.pendingApprovals = {query};
    showStatus(status);

    auto* summary = menu.approvalCards().at(0)->findChild<ApprovalSummary*>("approvalSummary");
    EXPECT_TRUE(shown(summary));
    EXPECT_EQ(summary->text(), "sql: DROP TABLE users;\ndescription: read-only: count users");
}

// The agent's words may say "read-only" over a DROP TABLE: the card shows
// what runs first, and nothing allows the call, not even Return, before the
// whole of it has been on view.
TEST_F(MenuPanelTest, ACutCallIsShownWholeBeforeAllowOrReturnAllowsIt) {
    MenuPanel& menu = panel();
    DaemonStatus status = statusWith({});
    const std::string description =
        "read-only: counts the users of the staging database and reports the number back to you now";
    ASSERT_EQ(description.size(), 90u);
    ApprovalTicket query = ticket("aaaaaaaaaa", "mcp__db__query", "");
    query.fields = {{"description", description}, {"sql", "DROP TABLE users;"}};
    status.pendingApprovals = {query};
    showStatus(status);
    showSizedToContent(menu);
    menu.activateWindow();
    ASSERT_TRUE(waitForActive(&menu));

    ApprovalCard& card = *menu.approvalCards().at(0);
    auto* summary = card.findChild<ApprovalSummary*>("approvalSummary");
    auto* allow = card.findChild<QPushButton*>("allowButton");
    auto* showWhole = card.findChild<QPushButton*>("showWholeCall");
    ASSERT_NE(showWhole, nullptr);
    const std::string call = "sql: DROP TABLE users;\ndescription: " + description;
    EXPECT_EQ(summary->text().toStdString(), call);
    EXPECT_EQ(summary->shownLines().value(0), "sql: DROP TABLE users;");
    ASSERT_TRUE(summary->isCut());
    EXPECT_TRUE(shown(showWhole));
    EXPECT_FALSE(allow->isEnabled());
    QTest::keyClick(menu.windowHandle(), Qt::Key_Return);
    allow->click();

    showWhole->click();
    ASSERT_TRUE(waitUntil([&] { return !summary->isCut(); }));
    EXPECT_FALSE(shown(showWhole));
    EXPECT_EQ(summary->shownLines().join(QString()).toStdString(), "sql: DROP TABLE users;description: " + description);
    EXPECT_TRUE(allow->isEnabled());
    QTest::keyClick(menu.windowHandle(), Qt::Key_Return);
    // Requests reach the service in order: had the cut call been allowed,
    // that would have come first.
    ASSERT_TRUE(waitUntil([&] { return !remoteTexts().empty(); }));
    EXPECT_EQ(remoteTexts(), std::vector<std::string>{"approve:aaaaaaaaaa"});
}

// Opened, a call longer than the card scrolls; Allow waits until its last
// line has been on view, and a new call for the card starts over.
TEST_F(MenuPanelTest, AnOpenedLongCallAllowsOnlyOnceScrolledToItsEnd) {
    MenuPanel& menu = panel();
    DaemonStatus status = statusWith({});
    ApprovalTicket script = longCall("aaaaaaaaaa", 200);
    status.pendingApprovals = {script};
    showStatus(status);
    showSizedToContent(menu);
    QApplication::processEvents();

    ApprovalCard& card = *menu.approvalCards().at(0);
    auto* summary = card.findChild<ApprovalSummary*>("approvalSummary");
    auto* allow = card.findChild<QPushButton*>("allowButton");
    auto* showWhole = card.findChild<QPushButton*>("showWholeCall");
    ASSERT_NE(showWhole, nullptr);
    EXPECT_FALSE(allow->isEnabled());
    showWhole->click();
    EXPECT_FALSE(shown(showWhole));
    ASSERT_TRUE(waitUntil([&] { return summary->shownLines().size() == ApprovalSummary::openLines; }));
    EXPECT_LE(menu.sizeHint().height(), 1000) << "the card does not grow with the call";
    EXPECT_FALSE(allow->isEnabled());

    QWheelEvent down(QPointF(20, 20), summary->mapToGlobal(QPointF(20, 20)), {}, {0, -120}, Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(summary, &down);
    EXPECT_NE(summary->shownLines().value(0), "step: 1") << "the wheel scrolls the call";
    EXPECT_FALSE(allow->isEnabled());

    auto* scroll = summary->findChild<QScrollBar*>();
    ASSERT_NE(scroll, nullptr);
    scroll->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(summary->shownLines().last(), "then: rm -rf /");
    EXPECT_FALSE(allow->isEnabled()) << "the lines the jump passed were never on view";
    scroll->triggerAction(QAbstractSlider::SliderToMinimum);
    while (scroll->value() < scroll->maximum()) scroll->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_TRUE(allow->isEnabled());
    scroll->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_TRUE(allow->isEnabled()) << "every line has been read";

    script.fields.back().value += " --no-preserve-root";
    status.pendingApprovals = {script};
    showStatus(status);
    EXPECT_TRUE(summary->isCut());
    EXPECT_TRUE(shown(showWhole));
    EXPECT_FALSE(allow->isEnabled());
    card.allow();
    QTest::keyClick(&menu, Qt::Key_Return);
    card.findChild<QPushButton*>("denyButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !remoteTexts().empty(); }));
    EXPECT_EQ(remoteTexts(), std::vector<std::string>{"deny:aaaaaaaaaa"});
}

// A request from an older hook, or one cut on its way, may hide the call
// behind the agent's words: the card never offers to allow it.
TEST_F(MenuPanelTest, ARequestWithoutItsWholeCallOffersNoAllow) {
    MenuPanel& menu = panel();
    struct Case {
        const char* name;
        std::function<void(ApprovalTicket&)> change;
    };
    const Case cases[] = {
        {"an older hook's, the description as its summary",
         [](ApprovalTicket& t) {
             t.summary = "read-only: count users";
             t.form = std::nullopt;
         }},
        {"an earlier rule's", [](ApprovalTicket& t) { t.form = ApprovalTicket::currentForm - 1; }},
        {"a later rule's", [](ApprovalTicket& t) { t.form = ApprovalTicket::currentForm + 1; }},
        {"cut", [](ApprovalTicket& t) { t.cut = true; }},
    };
    menu.show();
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string(9, 'a') + char('0' + index++);
        ApprovalTicket request = ticket(id, "mcp__db__query", "");
        c.change(request);
        DaemonStatus status = statusWith({});
        status.pendingApprovals = {request};
        showStatus(status);
        QApplication::processEvents();

        ApprovalCard& card = *menu.approvalCards().at(0);
        EXPECT_FALSE(shown(card.findChild<QPushButton*>("allowButton")));
        EXPECT_EQ(labelText(card, "approvalNote"),
                  "This request does not carry its whole call: answer it where the agent runs, or deny it here");
        const std::size_t before = remoteTexts().size();
        QTest::keyClick(&menu, Qt::Key_Return);
        card.allow();
        card.findChild<QPushButton*>("denyButton")->click();
        ASSERT_TRUE(waitUntil([&] { return remoteTexts().size() > before; }));
        // In order: an approval would have come first.
        EXPECT_EQ(remoteTexts().at(before), "deny:" + id);
    }
}

TEST_F(MenuPanelTest, ReturnAllowsOnlyWhenExactlyOneRequestWaits) {
    MenuPanel& menu = panel();
    DaemonStatus status = statusWith({});
    status.pendingApprovals = {ticket("aaaaaaaaaa"), ticket("bbbbbbbbbb")};
    showStatus(status);
    QTest::keyClick(&menu, Qt::Key_Return);
    QTest::keyClick(&menu, Qt::Key_Enter, Qt::KeypadModifier);
    spin(std::chrono::milliseconds(100));
    EXPECT_TRUE(remoteTexts().empty());

    status.pendingApprovals = {ticket("bbbbbbbbbb")};
    showStatus(status);
    // Typed into the window, the key reaches the panel.
    menu.show();
    menu.activateWindow();
    ASSERT_TRUE(waitForActive(&menu));
    QTest::keyClick(menu.windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !remoteTexts().empty(); }));
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(remoteTexts(), std::vector<std::string>{"approve:bbbbbbbbbb"});

    menu.approvalCards().at(0)->findChild<QPushButton*>("denyButton")->click();
    ASSERT_TRUE(waitUntil([&] { return remoteTexts().size() == 2; }));
    EXPECT_EQ(remoteTexts()[1], "deny:bbbbbbbbbb");
}

TEST_F(MenuPanelTest, LidSwitchAsksBeforeTurningOnAndNeverBeforeTurningOff) {
    MenuPanel& menu = panel();
    DaemonStatus status = statusWith({});
    status.helperInstalled = true;
    showStatus(status);
    auto* lid = find<ToggleSwitch>("lidSwitch");
    ASSERT_TRUE(lid->isEnabled());
    EXPECT_FALSE(shown(find<QWidget>("installHelper")));

    lid->click();
    QMessageBox* confirmation = menu.keepAwake().lidConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_TRUE(confirmation->informativeText().contains("stops at 25% battery"));
    EXPECT_FALSE(lid->isChecked());
    confirmation->findChild<QPushButton*>("cancelButton")->click();
    spin(std::chrono::milliseconds(100));
    EXPECT_TRUE(sent<DaemonRequest::SetConfig>().empty());
    EXPECT_FALSE(lid->isChecked());

    lid->click();
    menu.keepAwake().lidConfirmation()->findChild<QPushButton*>("turnOnButton")->click();
    ASSERT_TRUE(waitUntil([&] { return sent<DaemonRequest::SetConfig>().size() == 1; }));
    EXPECT_TRUE(sent<DaemonRequest::SetConfig>()[0].config.policy.lidClosedOnBattery);
    ASSERT_TRUE(waitUntil([&] { return lid->isChecked(); }));

    lid->click();
    EXPECT_EQ(menu.keepAwake().lidConfirmation(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return sent<DaemonRequest::SetConfig>().size() == 2; }));
    EXPECT_FALSE(sent<DaemonRequest::SetConfig>()[1].config.policy.lidClosedOnBattery);
}

TEST_F(MenuPanelTest, WithoutTheHelperTheLidSwitchIsOffAndTheInstallLinkRunsTheTool) {
    writeTool("sleep 0.3\n");
    panel();
    showStatus(statusWith({}));
    EXPECT_FALSE(find<ToggleSwitch>("lidSwitch")->isEnabled());
    auto* install = find<QPushButton>("installHelper");
    ASSERT_TRUE(shown(install));
    install->click();
    EXPECT_TRUE(shown(find<QWidget>("busyRow")));
    EXPECT_EQ(labelText(panel(), "busyLabel"), "Installing helper\u2026");
    // A failure meanwhile shows too, under the busy row.
    model->setLastError("terminal failed");
    EXPECT_TRUE(shown(find<QWidget>("errorRow")));
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_FALSE(shown(find<QWidget>("busyRow")));
}

TEST_F(MenuPanelTest, StayAwakeChoicesSendTheirEndAndTheStopButtonEndsIt) {
    MenuPanel& menu = panel();
    showStatus(statusWith({}));
    EXPECT_TRUE(shown(find<QWidget>("stayAwakeButton")));
    EXPECT_FALSE(shown(find<QWidget>("stopStayAwake")));
    const auto entries = menu.keepAwake().stayAwakeMenu().actions();
    ASSERT_EQ(entries.size(), 5u);
    const std::pair<const char*, int> expected[] = {
        {"30 Minutes", 30}, {"1 Hour", 60}, {"2 Hours", 120}, {"4 Hours", 240}, {"8 Hours", 480}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(entries[i]->text(), expected[i].first);
        entries[i]->trigger();
        ASSERT_TRUE(waitUntil([&] { return commands().size() == i + 1; }));
        EXPECT_EQ(commands().back(), UserCommand(UserCommand::StayAwake{addingSeconds(now, expected[i].second * 60.0)}));
    }

    DaemonStatus holding = statusWith({}, true, true);
    holding.stayAwakeUntil = addingSeconds(now, 7200);
    showStatus(holding);
    EXPECT_FALSE(shown(find<QWidget>("stayAwakeButton")));
    EXPECT_EQ(labelText(menu, "stayAwakeUntil").toStdString(), "Until " + LocalTimeFormat::shortTime(*holding.stayAwakeUntil));
    auto* stop = find<QAbstractButton>("stopStayAwake");
    EXPECT_EQ(stop->toolTip(), "Stop staying awake");
    stop->click();
    ASSERT_TRUE(waitUntil([&] { return commands().size() == 6; }));
    EXPECT_EQ(commands().back(), UserCommand(UserCommand::StayAwake{std::nullopt}));
}

TEST_F(MenuPanelTest, MasterSwitchEditsOnlyTheSettingAndPollsNeverEdit) {
    panel();
    showStatus(statusWith({RunStatus::working}));
    auto* master = find<ToggleSwitch>("masterSwitch");
    EXPECT_TRUE(master->isChecked());
    for (int i = 0; i < 3; ++i) showStatus(statusWith({RunStatus::working, RunStatus::waiting}));
    EXPECT_EQ(labelText(panel(), "subtitle"), "1 working \u00B7 1 needs you");
    EXPECT_TRUE(sent<DaemonRequest::SetConfig>().empty());

    master->click();
    ASSERT_TRUE(waitUntil([&] { return sent<DaemonRequest::SetConfig>().size() == 1; }));
    EXPECT_FALSE(sent<DaemonRequest::SetConfig>()[0].config.policy.enabled);
    EXPECT_TRUE(commands().empty());
    showStatus(statusWith({RunStatus::working}, false));
    EXPECT_FALSE(master->isChecked());
    EXPECT_EQ(labelText(panel(), "subtitle"), "Off \u00B7 Computer sleeps normally");
}

TEST_F(MenuPanelTest, FooterItemsCloseThePanelAndAct) {
    MenuPanel& menu = panel();
    showStatus(statusWith({}));
    find<MenuItem>("reportItem")->click();
    ASSERT_TRUE(waitUntil([&] { return !sent<DaemonRequest::Report>().empty(); }));
    EXPECT_EQ(sent<DaemonRequest::Report>()[0].since, addingSeconds(now, -12 * 3600.0));
    find<MenuItem>("sleepItem")->click();
    ASSERT_TRUE(waitUntil([&] { return !commands().empty(); }));
    EXPECT_EQ(commands().back(), UserCommand(UserCommand::SleepNow{}));
    find<MenuItem>("settingsItem")->click();
    find<MenuItem>("quitItem")->click();
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss", "open report", "dismiss", "dismiss", "open settings", "quit"}));
    EXPECT_EQ(find<MenuItem>("settingsItem")->shortcutText(), "Ctrl+,");
    EXPECT_EQ(find<MenuItem>("quitItem")->shortcutText(), "Ctrl+Q");

    events.clear();
    menu.show();
    menu.activateWindow();
    ASSERT_TRUE(waitForActive(&menu));
    QTest::keyClick(&menu, Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(&menu, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss", "open settings", "quit"}));
}

TEST_F(MenuPanelTest, SetupCardRunsSetupAndWaitsForAnyToolRun) {
    writeTool("sleep 0.3\n");
    panel();
    auto* setup = find<QPushButton>("setupButton");
    ASSERT_TRUE(shown(find<QWidget>("setupSection")));
    ASSERT_TRUE(setup->isEnabled());
    setup->click();
    EXPECT_EQ(model->busy(), "Setting up\u2026");
    EXPECT_FALSE(setup->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_TRUE(setup->isEnabled());
}

TEST_F(MenuPanelTest, FailedRunStaysShownBehindTheNextUntilDismissed) {
    writeTool("if [ \"$1\" = setup ]; then echo 'setup failed: no agents' >&2; exit 1; fi\nsleep 0.2\n");
    panel();
    find<QPushButton>("setupButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    model->runCLI({"helper", "install"}, "Installing helper\u2026");
    // The busy row of the next run and the error of the last, the busy row first.
    EXPECT_TRUE(shown(find<QWidget>("busyRow")));
    EXPECT_TRUE(shown(find<QWidget>("errorRow")));
    EXPECT_EQ(labelText(panel(), "errorLabel"), "setup failed: no agents\n");
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_TRUE(shown(find<QWidget>("errorRow"))) << "a later success of another command keeps it";

    find<QToolButton>("dismissError")->click();
    EXPECT_FALSE(model->lastError());
    EXPECT_FALSE(shown(find<QWidget>("errorRow")));
}

} // namespace
} // namespace orvia::testing
