/*
 * Exercises the General, Helper and About panes against the service's state. Tests serve a
 * DaemonStatus, then serve a changed one or reset the daemon and refresh the model, and watch the
 * panes follow. The service and helper buttons run the tool written by writeTool, which appends
 * its arguments to a log, so the log's lines show which commands ran and in what order. The
 * helper's installed state comes from the status while the service answers and from the unit file
 * under environment.root when it does not. The fixture members loginItem, loginItemError, revealed
 * and opened capture the panes' side effects.
 */
#include <fstream>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include "OrviaKit/OrviaVersion.hpp"
#include "OrviaMenu/AboutPane.hpp"
#include "OrviaMenu/AutostartEntry.hpp"
#include "OrviaMenu/GeneralPane.hpp"
#include "OrviaMenu/HelperPane.hpp"
#include "OrviaMenu/StatusText.hpp"
#include "OrviaPlatform/HelperInstaller.hpp"
#include "OrviaMenuTests/SettingsFixture.hpp"

namespace orvia::testing {
namespace {

// Adds the helper unit writer and a reader for the General pane's reason labels to
// SettingsFixture.
class ServicePanesTest : public SettingsFixture {
protected:
    /// Puts the helper's unit file under the environment's root.
    void installHelperUnit() {
        // The file holds only a "[Unit]" line. The assertion confirms that HelperInstaller counts
        // it as installed under this root.
        const auto unit = environment.root / "etc/systemd/system" / HelperInstaller::unitName();
        std::filesystem::create_directories(unit.parent_path());
        std::ofstream(unit) << "[Unit]\n";
        ASSERT_TRUE(HelperInstaller::isInstalled(environment.root));
    }
    // Collects the text of every QLabel named "reason", in the order findChildren returns them.
    std::vector<std::string> reasons(const GeneralPane& pane) {
        std::vector<std::string> texts;
        for (auto* label : pane.findChildren<QLabel*>("reason")) texts.push_back(label->text().toStdString());
        return texts;
    }
};

TEST_F(ServicePanesTest, GeneralServiceRowAndReasonsFollowTheService) {
    DaemonStatus status = statusWith({RunStatus::working}, true, true);
    // A phone approval's hold reads as its agent waiting on the phone.
    status.plan.reasons = {"claude is working", "phone approval d8cb931a54 pending", "stay awake until 10:00"};
    // The ticket's id matches the second reason, so the pane rewrites that reason as the agent and
    // the last folder of the ticket's cwd, "proj", waiting on the phone.
    status.pendingApprovals = {ApprovalTicket{.id = "d8cb931a54", .run = status.runs[0].run.key, .toolName = "Bash",
                                              .summary = "ls", .cwd = "/home/me/proj"}};
    serve(OrviaConfig(), status);
    auto pane = open<GeneralPane>();
    auto* state = child<StatusText>(*pane, "serviceState");
    auto* button = child<QPushButton>(*pane, "serviceButton");
    EXPECT_EQ(state->text(), "Running");
    EXPECT_TRUE(state->isOn());
    EXPECT_EQ(button->text(), "Restart");
    EXPECT_TRUE(shows(child(*pane, "reasonsSection"), pane.get()));
    EXPECT_EQ(reasons(*pane), (std::vector<std::string>{"claude is working",
                                                        "Claude (proj) waiting for your answer on the phone",
                                                        "stay awake until 10:00"}));

    // Nothing that decides it holds the computer awake: said first.
    status.awakeHold = AwakeHold{{"logind's idle lock"}, "the GNOME session refused to hold off suspend"};
    serve(OrviaConfig(), status);
    ASSERT_TRUE(waitUntil([&] { return reasons(*pane).size() == 4; }));
    EXPECT_EQ(reasons(*pane).front(),
              "Orvia can't keep this computer awake: the GNOME session refused to hold off suspend");
    // Clearing the hold keeps it out of the later steps.
    status.awakeHold.reset();

    // Started without supervision: the row says so.
    status.supervised = false;
    serve(OrviaConfig(), status);
    ASSERT_TRUE(waitUntil([&] { return state->text() == "Running outside systemd"; }));
    EXPECT_TRUE(state->isOn());
    EXPECT_EQ(button->text(), "Restart");

    // Stopped: Start, and no reasons even though the last status had some.
    daemon.reset();
    model->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->daemonReachable(); }));
    EXPECT_EQ(state->text(), "Stopped");
    EXPECT_FALSE(state->isOn());
    EXPECT_EQ(button->text(), "Start");
    EXPECT_FALSE(shows(child(*pane, "reasonsSection"), pane.get()));
}

// The button's busy text shows which action is running. The log proves that Start runs "daemon
// install" and Restart runs "daemon restart", in that order.
TEST_F(ServicePanesTest, GeneralStartAndRestartRunTheTool) {
    const auto log = directory.path() / "tool.log";
    writeTool("echo \"$@\" >> '" + log.string() + "'\n");
    serveNothing(OrviaConfig());
    auto pane = open<GeneralPane>();
    child<QPushButton>(*pane, "serviceButton")->click();
    EXPECT_EQ(model->busy(), "Starting\u2026");
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));

    serve(OrviaConfig(), statusWith({}));
    child<QPushButton>(*pane, "serviceButton")->click();
    EXPECT_EQ(model->busy(), "Restarting\u2026");
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    std::ifstream lines(log);
    std::stringstream all;
    all << lines.rdbuf();
    EXPECT_EQ(all.str(), "daemon install\ndaemon restart\n");
}

TEST_F(ServicePanesTest, RunningServiceWithoutReasonsShowsNoReasons) {
    serve(OrviaConfig(), statusWith({}));
    auto pane = open<GeneralPane>();
    EXPECT_FALSE(shows(child(*pane, "reasonsSection"), pane.get()));
}

// The enabled and notification switches each send one edit. The dock switch changes only the
// model's showInDock, so the total stays at 2.
TEST_F(ServicePanesTest, GeneralSwitchesWriteTheirFields) {
    serve(OrviaConfig());
    auto pane = open<GeneralPane>();
    child<QCheckBox>(*pane, "enabled")->click();
    child<QCheckBox>(*pane, "localNotifications")->click();
    ASSERT_TRUE(waitForEdits(2));
    EXPECT_FALSE(daemon->config().policy.enabled);
    EXPECT_FALSE(daemon->config().localNotifications);

    auto* dock = child<QCheckBox>(*pane, "showInDock");
    EXPECT_FALSE(dock->isChecked());
    dock->click();
    EXPECT_TRUE(model->showInDock());
    EXPECT_EQ(edits(), 2u);
}

// Turning the login item on sets the fixture's loginItem. A pane opened afterwards reads it back
// as checked.
TEST_F(ServicePanesTest, LoginItemFailureShowsTheErrorAndTheRealState) {
    serve(OrviaConfig());
    auto pane = open<GeneralPane>();
    auto* login = child<QCheckBox>(*pane, "launchAtLogin");
    EXPECT_FALSE(login->isChecked());
    login->click();
    EXPECT_TRUE(loginItem);

    auto again = open<GeneralPane>();
    auto* shown = child<QCheckBox>(*again, "launchAtLogin");
    EXPECT_TRUE(shown->isChecked());
    // With an error set, turning it off fails. The box stays checked to match the real state, and
    // the error appears with the "Login item: " prefix.
    loginItemError = "the autostart folder is read-only";
    shown->click();
    EXPECT_TRUE(shown->isChecked());
    EXPECT_EQ(model->lastError(), "Login item: the autostart folder is read-only");
    EXPECT_EQ(textOf(*again, "activityError"), "Login item: the autostart folder is read-only");
}

// The real autostart entry, kept from its folder by a file in the way.
TEST_F(ServicePanesTest, LoginItemThatCannotBeWrittenStaysOff) {
    serve(OrviaConfig());
    std::ofstream(directory.path() / "autostart") << "not a folder";
    const AutostartEntry entry(directory.path() / "autostart" / "orvia.desktop", "/usr/bin/OrviaMenu");
    environment.loginItemEnabled = [entry] { return entry.isEnabled(); };
    environment.setLoginItem = [entry](bool on) { on ? entry.enable() : entry.disable(); };
    auto pane = open<GeneralPane>();
    auto* login = child<QCheckBox>(*pane, "launchAtLogin");
    login->click();
    EXPECT_FALSE(login->isChecked());
    ASSERT_TRUE(model->lastError().has_value());
    // rfind from position 0 is a prefix test. The next check requires some error text after the
    // prefix.
    EXPECT_EQ(model->lastError()->rfind("Login item: ", 0), 0u) << *model->lastError();
    EXPECT_GT(model->lastError()->size(), std::string("Login item: ").size());
}

// When the service answers, its helperInstalled decides the state even against the file. When it
// is down, the unit file decides.
TEST_F(ServicePanesTest, HelperRowFromTheServiceOrTheUnitFile) {
    struct Case {
        const char* name;
        bool serviceUp;
        bool serviceSays;
        bool unitFile;
        bool installed;
    };
    const std::vector<Case> cases = {
        {"service says installed", true, true, false, true},
        {"service says not, file present", true, false, true, false},
        {"service down, file present", false, false, true, true},
        {"service down, no file", false, false, false, false},
    };
    for (const auto& c : cases) {
        // Clearing the root makes each case start without a unit file left by the previous one.
        std::filesystem::remove_all(environment.root);
        if (c.unitFile) installHelperUnit();
        DaemonStatus status = statusWith({});
        status.helperInstalled = c.serviceSays;
        if (c.serviceUp) {
            serve(OrviaConfig(), status);
        } else {
            // For a stopped service, the daemon is dropped and a fresh model is built so no
            // earlier status carries over.
            daemon.reset();
            model = makeModel();
            serveNothing(OrviaConfig());
        }
        auto helper = open<HelperPane>();
        auto about = open<AboutPane>();
        EXPECT_EQ(child<StatusText>(*helper, "helperState")->text().toStdString(), c.installed ? "Installed" : "Not installed")
            << c.name;
        EXPECT_EQ(child<QPushButton>(*helper, "helperButton")->text().toStdString(), c.installed ? "Remove\u2026" : "Install\u2026")
            << c.name;
        EXPECT_EQ(textOf(*helper, "onCharger"), c.installed ? "Agents keep running" : "Computer sleeps") << c.name;
        EXPECT_EQ(child<QCheckBox>(*helper, "lidClosedOnBattery")->isEnabled(), c.installed) << c.name;
        EXPECT_EQ(textOf(*helper, "lidClosedOnBatteryDetail"),
                  c.installed ? "Off by default. When off, closing the lid on battery sleeps the computer and agents "
                                "stop until you open it."
                              : "Requires the helper.")
            << c.name;
        EXPECT_EQ(textOf(*about, "helper"), c.installed ? "Installed" : "Not installed") << c.name;
        // The About pane's service line follows only whether the service answers.
        EXPECT_EQ(textOf(*about, "service"), c.serviceUp ? "Running" : "Stopped") << c.name;
    }
}

// The log shows that Install runs "helper install" and Remove runs "helper uninstall". The status
// is updated in between so the button flips to Remove.
TEST_F(ServicePanesTest, HelperButtonInstallsAndRemovesThroughTheTool) {
    const auto log = directory.path() / "tool.log";
    writeTool("echo \"$@\" >> '" + log.string() + "'\n");
    DaemonStatus status = statusWith({});
    serve(OrviaConfig(), status);
    auto pane = open<HelperPane>();
    child<QPushButton>(*pane, "helperButton")->click();
    EXPECT_EQ(model->busy(), "Installing helper\u2026");
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));

    status.helperInstalled = true;
    daemon->setStatus(status);
    model->refresh();
    ASSERT_TRUE(waitUntil([&] { return model->status() && model->status()->helperInstalled; }));
    child<QPushButton>(*pane, "helperButton")->click();
    EXPECT_EQ(model->busy(), "Removing helper\u2026");
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    std::ifstream lines(log);
    std::stringstream all;
    all << lines.rdbuf();
    EXPECT_EQ(all.str(), "helper install\nhelper uninstall\n");
}

// Turning lid-closed-on-battery on asks first, and the texts quote the default 25% floor.
TEST_F(ServicePanesTest, BatteryWithTheLidClosedAsksFirst) {
    DaemonStatus status = statusWith({});
    status.helperInstalled = true;
    serve(OrviaConfig(), status);
    auto pane = open<HelperPane>();
    EXPECT_EQ(textOf(*pane, "floorSafety"), "Lets the computer sleep at your 25% battery floor");
    auto* toggle = child<QCheckBox>(*pane, "lidClosedOnBattery");

    // Cancel: nothing changes.
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    ASSERT_NE(pane->confirmation(), nullptr);
    EXPECT_EQ(pane->confirmation()->text(), "Keep running with the lid closed on battery?");
    EXPECT_EQ(pane->confirmation()->informativeText(),
              "Your computer will keep working in a bag. Orvia still lets it sleep at 25% battery and pauses agents "
              "when it runs hot.");
    // Cancel closes the dialog, leaves the box unchecked and sends no edit.
    child<QPushButton>(*pane->confirmation(), "confirmCancel")->click();
    ASSERT_TRUE(waitUntil([&] { return pane->confirmation() == nullptr; }));
    EXPECT_FALSE(model->config().policy.lidClosedOnBattery);
    EXPECT_EQ(edits(), 0u);

    // Turn On writes it; switching off writes at once.
    toggle->click();
    ASSERT_NE(pane->confirmation(), nullptr);
    child<QPushButton>(*pane->confirmation(), "confirmTurnOn")->click();
    EXPECT_TRUE(model->config().policy.lidClosedOnBattery);
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(model->config().policy.lidClosedOnBattery);
    ASSERT_TRUE(waitForEdits(2));
    EXPECT_FALSE(daemon->config().policy.lidClosedOnBattery);
}

// The version comes from the status. Show Journal reveals the journal and Open Logs opens the logs
// folder, each recorded once.
TEST_F(ServicePanesTest, AboutShowsTheVersionAndOpensTheJournalAndLogs) {
    DaemonStatus status = statusWith({});
    status.version = "9.9.9";
    serve(OrviaConfig(), status);
    auto pane = open<AboutPane>();
    EXPECT_EQ(textOf(*pane, "version"), "9.9.9");
    child<QPushButton>(*pane, "showJournal")->click();
    child<QPushButton>(*pane, "openLogs")->click();
    EXPECT_EQ(revealed, std::vector<std::filesystem::path>{environment.journal});
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{environment.logsDir});

    // With the service down, the version shown falls back to OrviaVersion::current.
    daemon.reset();
    model = makeModel();
    serveNothing(OrviaConfig());
    auto down = open<AboutPane>();
    EXPECT_EQ(textOf(*down, "version"), std::string(OrviaVersion::current));
}

} // namespace
} // namespace orvia::testing
