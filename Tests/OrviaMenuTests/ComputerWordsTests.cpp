// Orvia runs on Linux: every text it shows or sends names the computer, the
// file manager, the taskbar, the tray, system updates and systemd, never a
// Mac's words. This walks what the panel, the settings, the report, the phone
// replies and the alerts produce from sample data and fails when a Mac's word
// comes back.

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "OrviaCore/PolicyTexts.hpp"
#include "OrviaCore/RemoteCommand.hpp"
#include "OrviaCore/StatusLine.hpp"
#include "OrviaKit/RemoteReplies.hpp"
#include "OrviaMenu/AppPalette.hpp"
#include "OrviaMenu/ApprovalSummary.hpp"
#include "OrviaMenu/MenuItem.hpp"
#include "OrviaMenu/MenuPanel.hpp"
#include "OrviaMenu/ReportWindow.hpp"
#include "OrviaMenu/SettingsEnvironment.hpp"
#include "OrviaMenu/SettingsWindow.hpp"
#include "OrviaMenu/SnapshotSamples.hpp"
#include "OrviaMenu/StatusTile.hpp"
#include "OrviaMenuModel/MenuHeaderText.hpp"
#include "OrviaMenuModel/PaneText.hpp"
#include "OrviaMenuModel/ReportText.hpp"
#include "OrviaMenuModel/RunRowText.hpp"
#include "OrviaMenuModel/SettingsPane.hpp"
#include "OrviaMenuModel/StatusModel.hpp"
#include "OrviaMenuTests/WidgetTestApplication.hpp"

namespace orvia::testing {
namespace {

/// Every text seen, with where it came from.
class Texts {
public:
    void add(const std::string& where, const std::string& text) {
        if (!text.empty()) seen_.push_back({where, text});
    }
    void add(const std::string& where, const QString& text) { add(where, text.toStdString()); }

    void addAlert(const Alert& alert) {
        add("alert " + alert.id, alert.title);
        add("alert " + alert.id, alert.body);
        for (const auto& action : alert.actions) add("alert " + alert.id, action.label);
    }

    void addReply(const std::string& where, const RemoteReply& reply) {
        add(where, reply.html);
        for (const auto& row : reply.buttons)
            for (const auto& button : row) add(where + " button", button.label);
        if (reply.toast) add(where + " toast", *reply.toast);
        if (auto stamp = std::get_if<RemoteReply::Placement::Stamp>(&reply.placement.value))
            add(where + " stamp", stamp->_0);
    }

    /// What the view and everything inside it show: labels, buttons, menu
    /// entries, message boxes, pickers, placeholders, tooltips and titles.
    void addWidgets(const std::string& where, const QObject& root) {
        QList<const QObject*> objects{&root};
        for (const QObject* child : root.findChildren<QObject*>()) objects.push_back(child);
        for (const QObject* object : objects) {
            const std::string at = where + " " + object->objectName().toStdString();
            if (auto* label = qobject_cast<const QLabel*>(object)) add(at, label->text());
            if (auto* button = qobject_cast<const QAbstractButton*>(object)) add(at, button->text());
            if (auto* action = qobject_cast<const QAction*>(object)) {
                add(at, action->text());
                add(at, action->toolTip());
            }
            if (auto* box = qobject_cast<const QMessageBox*>(object)) {
                add(at, box->text());
                add(at, box->informativeText());
            }
            if (auto* picker = qobject_cast<const QComboBox*>(object))
                for (int i = 0; i < picker->count(); ++i) add(at, picker->itemText(i));
            if (auto* field = qobject_cast<const QLineEdit*>(object)) add(at, field->placeholderText());
            if (auto* item = qobject_cast<const MenuItem*>(object)) add(at, item->title());
            if (auto* tile = qobject_cast<const StatusTile*>(object)) {
                add(at, tile->title());
                add(at, tile->help());
            }
            if (auto* summary = qobject_cast<const ApprovalSummary*>(object)) add(at, summary->text());
            if (auto* widget = qobject_cast<const QWidget*>(object)) {
                add(at, widget->toolTip());
                add(at, widget->windowTitle());
                add(at, widget->accessibleName());
            }
        }
    }

    /// "where: text" of every text holding one of the words.
    std::vector<std::string> naming(const std::regex& words) const {
        std::vector<std::string> found;
        for (const auto& [where, text] : seen_)
            if (std::regex_search(text, words)) found.push_back(where + ": " + text);
        return found;
    }

    bool contains(const std::string& fragment) const {
        return std::any_of(seen_.begin(), seen_.end(),
                           [&](const auto& each) { return each.second.find(fragment) != std::string::npos; });
    }

private:
    std::vector<std::pair<std::string, std::string>> seen_;
};

/// The words of a Mac: the machine, its updates, its file manager, its dock,
/// its menu bar and its service manager.
const std::regex kMacWords(R"(\b(Mac|macOS|Finder|Dock|launchd)\b|[Mm]enu [Bb]ar)");

const Date kNow = dateFromSeconds(1'800'000'000);

/// Lets the views lay themselves out and take in what the model published.
void settle() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void addWindows(Texts& texts) {
    ensureWidgetApplication();
    AppPalette::apply(ColorScheme::light);
    DaemonStatus withoutHelper = SnapshotSamples::sampleStatus(kNow);
    withoutHelper.helperInstalled = false;
    withoutHelper.plan.disableLidSleep = false;
    const std::pair<const char*, std::unique_ptr<StatusModel>> models[] = {
        {"sample", StatusModel::preview(SnapshotSamples::sampleStatus(kNow), SnapshotSamples::sampleConfig(),
                                        SnapshotSamples::sampleIntegrations(), SnapshotSamples::sampleReport(kNow))},
        {"without helper", StatusModel::preview(withoutHelper, OrviaConfig(), SnapshotSamples::sampleIntegrations(),
                                                SnapshotSamples::sampleReport(kNow))},
        {"empty", StatusModel::preview(SnapshotSamples::emptyStatus(kNow), OrviaConfig(),
                                       SnapshotSamples::sampleIntegrations(), std::nullopt)},
        {"offline", StatusModel::preview(std::nullopt, OrviaConfig(), {}, std::nullopt)},
    };
    for (const auto& [modelName, model] : models) {
        const std::string where = modelName;
        std::vector<std::pair<std::string, std::unique_ptr<QWidget>>> views;
        views.emplace_back(where + " panel", std::make_unique<MenuPanel>(*model, MenuPanelActions()));
        for (const SettingsPane pane : SettingsPanes::all())
            views.emplace_back(where + " settings " + std::string(SettingsPanes::id(pane)),
                               std::make_unique<SettingsWindow>(*model, SettingsEnvironment::preview(), pane));
        views.emplace_back(where + " report", std::make_unique<ReportWindow>(*model, 12));
        for (auto& [viewName, view] : views) {
            view->setAttribute(Qt::WA_DontShowOnScreen);
            view->show();
        }
        settle();
        // The questions asked before the lid may stay closed on battery.
        for (auto& [viewName, view] : views)
            for (const char* lidSwitch : {"lidSwitch", "lidClosedOnBattery"})
                if (auto* lid = view->findChild<QAbstractButton*>(QString::fromLatin1(lidSwitch));
                    lid && lid->isEnabled())
                    lid->click();
        settle();
        for (const auto& [viewName, view] : views) texts.addWidgets(viewName, *view);
    }
}

void addModelTexts(Texts& texts) {
    const DaemonStatus sample = SnapshotSamples::sampleStatus(kNow);
    const OrviaConfig config = SnapshotSamples::sampleConfig();
    DaemonStatus off = sample;
    off.enabled = false;
    DaemonStatus idle = SnapshotSamples::emptyStatus(kNow);
    idle.plan.preventIdleSleep = false;
    DaemonStatus unheld = sample;
    unheld.awakeHold = AwakeHold{{}, "logind gave no idle or sleep lock"};
    for (const auto& [name, status] : std::vector<std::pair<std::string, DaemonStatus>>{
             {"sample", sample},
             {"off", off},
             {"idle", idle},
             {"empty", SnapshotSamples::emptyStatus(kNow)},
             {"nothing holds", unheld}}) {
        texts.add("subtitle " + name, MenuHeaderText::subtitle(true, status));
        for (const auto& tile : MenuHeaderText::tiles(status, config)) {
            texts.add("tile " + name, tile.title);
            texts.add("tile " + name, tile.help);
        }
        for (const bool helper : {false, true})
            for (const PowerSource source : {PowerSource::ac, PowerSource::battery}) {
                DaemonStatus lid = status;
                lid.plan.preventIdleSleep = true;
                lid.plan.disableLidSleep = false;
                lid.helperInstalled = helper;
                lid.system.powerSource = source;
                texts.add("lid help " + name, MenuHeaderText::lidHelp(lid));
            }
        texts.add("status text " + name, status.renderText());
        texts.add("headline " + name,
                  StatusLine::render({}, status.system, status.plan, status.enabled, status.nothingHolds()));
        if (auto battery = PaneText::currentBattery(status)) texts.add("battery " + name, *battery);
        if (auto heat = PaneText::currentTemperature(status)) texts.add("temperature " + name, *heat);
    }
    texts.add("switch help", std::string(MenuHeaderText::switchHelp));
    for (const auto& view : sample.runs) {
        Run run = view.run;
        for (const RunStatus status : {RunStatus::working, RunStatus::waiting, RunStatus::idle, RunStatus::paused}) {
            run.status = status;
            texts.add("run row", RunRowText::title(run));
            texts.add("run row", RunRowText::detail(run));
            texts.add("run row", RunRowText::tooltip(run));
            if (auto button = RunRowText::pauseButton(run)) texts.add("run row", button->tooltip);
        }
    }

    const Report report = SnapshotSamples::sampleReport(kNow);
    texts.add("report", report.renderText());
    for (const auto& [label, value] : ReportText::summary(report)) {
        texts.add("report summary", label);
        texts.add("report summary", value);
    }
    for (const auto& run : report.runs) {
        texts.add("report row", ReportText::rowTitle(run));
        texts.add("report row", ReportText::rowDetails(run));
        texts.add("report row", ReportText::rowPauses(run));
        texts.add("report row", ReportText::outcome(run.outcome));
    }
    for (const auto text : {ReportText::unavailableTitle, ReportText::unavailableDescription, ReportText::nothingRan})
        texts.add("report", std::string(text));
}

void addPhoneTexts(Texts& texts) {
    const DaemonStatus sample = SnapshotSamples::sampleStatus(kNow);
    ApprovalTicket question = sample.pendingApprovals.at(0);
    question.toolName = "AskUserQuestion";
    question.questions = std::vector<AgentQuestion>{
        {"Which database?", "Database", {{"Postgres", "the usual"}, {"SQLite", std::nullopt}}, false},
        {"Which checks?", std::nullopt, {{"Lint", std::nullopt}, {"Tests", std::nullopt}}, true}};

    texts.addReply("status", RemoteReplies::status(sample, "Paused all agents", kNow));
    texts.addReply("status empty", RemoteReplies::status(SnapshotSamples::emptyStatus(kNow), std::nullopt, kNow));
    DaemonStatus off = sample;
    off.enabled = false;
    texts.addReply("status off", RemoteReplies::status(off, std::nullopt, kNow));
    texts.addReply("report", RemoteReplies::report(SnapshotSamples::sampleReport(kNow), 12));
    texts.addReply("help", RemoteReplies::help());
    texts.addReply("unknown", RemoteReplies::unknown("hello"));
    texts.addReply("no match", RemoteReplies::noMatch("7"));
    const RemoteReplies::NotHeld notHeld{"logind gave no idle or sleep lock"};
    texts.addReply("stay awake", RemoteReplies::stayAwake(90, kNow));
    texts.addReply("stay awake, not held", RemoteReplies::stayAwake(90, kNow, notHeld));
    DaemonStatus unheld = sample;
    unheld.plan.preventIdleSleep = true;
    unheld.awakeHold = AwakeHold{{}, notHeld.problem};
    texts.addReply("released", RemoteReplies::released(sample));
    texts.addReply("released, nothing holds", RemoteReplies::released(SnapshotSamples::emptyStatus(kNow)));
    texts.addReply("released, not held", RemoteReplies::released(unheld));
    for (const int64_t working : {0, 1, 3}) texts.addReply("confirm sleep", RemoteReplies::confirmSleep(working));
    texts.addReply("sleeping", RemoteReplies::sleeping());
    texts.addReply("cancelled", RemoteReplies::cancelled());
    for (const bool on : {true, false}) {
        texts.addReply("enabled", RemoteReplies::enabled(on));
        texts.addReply("enabled, not held", RemoteReplies::enabled(on, notHeld));
        texts.addReply("approval", RemoteReplies::approval(on, "Bash"));
    }
    texts.addReply("approval gone", RemoteReplies::approvalGone());
    for (const int64_t index : {0, 1}) {
        texts.addReply("question", RemoteReplies::question(question, index, {0}));
        texts.addReply("ask for text", RemoteReplies::askForText(question, index));
    }
    texts.addReply("answered", RemoteReplies::answered(question, {{"Which database?", "Postgres"}}));
    texts.addReply("answer later", RemoteReplies::answerAtMac());
    texts.addReply("question elsewhere", RemoteReplies::questionElsewhere(question, {"Telegram"}));
    texts.addReply("question not here", RemoteReplies::questionNotHere());
    texts.addReply("question on notices only", RemoteReplies::questionElsewhere(question, {"Telegram"}, true));
    texts.addReply("request not here", RemoteReplies::requestNotHere());
    texts.addReply("not a question's answer", RemoteReplies::notItsAnswer(true));
    texts.addReply("not an approval's answer", RemoteReplies::notItsAnswer(false));
    texts.addReply("not changed from notices", RemoteReplies::notChangedFromNotices());
    texts.add("notices only", RemoteReplies::noticesOnly({}));
    for (const auto& view : sample.runs) texts.add("run line", RemoteReplies::runLine(view.run, kNow));
    texts.add("machine line", RemoteReplies::machineLine(sample.system, sample.plan));
    for (const auto& item : RemoteCommand::menu) texts.add("command menu", std::string(item.description));
}

void addAlerts(Texts& texts) {
    const RunKey key{AgentKind::claude(), "a1b2c3"};
    Run run(key, kNow);
    run.cwd = "/home/me/dev/orvia";
    run.toolCount = 12;
    run.fileWrites = 3;
    run.lastMessage = "All tests pass.";
    const std::string name = PolicyTexts::displayName(key.agent, run.cwd);
    texts.addAlert(PolicyTexts::permissionAlert(key, name, kNow, "Claude needs your permission to use Bash", "Bash"));
    texts.addAlert(PolicyTexts::permissionAlert(key, name, kNow, std::nullopt, std::nullopt));
    ApprovalTicket asking{.id = "a1", .run = key, .toolName = "AskUserQuestion", .summary = "", .cwd = run.cwd};
    asking.questions = std::vector<AgentQuestion>{{.question = "Which database?", .options = {{"Postgres"}}}};
    texts.addAlert(
        PolicyTexts::permissionAlert(key, name, kNow, PolicyTexts::questionsWaiting(asking), asking.toolName));
    texts.addAlert(PolicyTexts::finishedAlert(run, name, 600));
    texts.addAlert(PolicyTexts::stoppedMidRunAlert(key, name, kNow, "process gone"));
    for (const bool shared : {false, true}) texts.addAlert(PolicyTexts::pauseFailedAlert(key, name, shared));
    for (const PauseReason reason :
         {PauseReason::thermal, PauseReason::network, PauseReason::stuck, PauseReason::user, PauseReason::remote})
        texts.addAlert(PolicyTexts::resumedAlert(key, name, kNow, reason));
    texts.addAlert(PolicyTexts::graceAlert(key, name, kNow));
    for (const bool paused : {false, true}) texts.addAlert(PolicyTexts::stuckAlert(key, name, kNow, 900, paused));
    texts.addAlert(PolicyTexts::batteryAlert(kNow, 20, 25));
    for (const ThermalLevel level : {ThermalLevel::fair, ThermalLevel::serious, ThermalLevel::critical}) {
        texts.addAlert(PolicyTexts::thermalAlert(kNow, level, {}));
        texts.addAlert(PolicyTexts::thermalAlert(kNow, level, {name}));
    }
    texts.addAlert(PolicyTexts::networkAlert(kNow, {name}));
    texts.addAlert(PolicyTexts::batteryLidHint(kNow));
    texts.addAlert(PolicyTexts::helperHint());
}

TEST(ComputerWords, NoTextOfTheWindowsThePhoneOrTheAlertsNamesAMac) {
    Texts texts;
    addWindows(texts);
    addModelTexts(texts);
    addPhoneTexts(texts);
    addAlerts(texts);

    // The walk reached every source: a few texts of each, in their Linux words.
    for (const char* expected : {
             "Keep computer awake while agents work",                 // the settings
             "Show Orvia in the taskbar",                              // the settings
             "System Updates",                                        // the settings
             "Show in File Manager",                                  // the settings
             "Show Project Folder",                                   // a run's menu
             "Show Hook File",                                        // an agent's menu
             "Codex (api-server) waiting for your answer on the phone", // why the computer is held awake
             "Your computer will keep working in a bag.",             // the lid questions
             "Morning Report",                                        // the report window
             "Computer sleeps normally",                              // the panel
             "put the computer to sleep",                             // the phone's help
             "At the computer",                                       // a question's button
             "Closing the lid will put the computer to sleep",        // an alert
         })
        EXPECT_TRUE(texts.contains(expected)) << expected;

    const auto found = texts.naming(kMacWords);
    EXPECT_TRUE(found.empty()) << [&] {
        std::string list;
        for (const auto& each : found) list += "\n  " + each;
        return "texts that name a Mac:" + list;
    }();
}

} // namespace
} // namespace orvia::testing
