#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QThreadPool>

#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "OrviaMenuModel/StatusModel.hpp"
#include "OrviaMenuModelTests/FakeDaemon.hpp"
#include "OrviaMenuModelTests/QtTestApplication.hpp"
#include "OrviaMenuModelTests/ScriptedTelegram.hpp"

namespace orvia::testing {

/// A model wired to fakes in a temporary folder: the service's socket, a
/// fixed clock, a stand-in tool, a home without agents, its own
/// configuration and settings files, and a scripted Telegram. Service
/// exchanges time out after ten seconds, so a busy machine never turns a
/// slow answer into none; the timer does not run unless a test starts the
/// model.
class ModelFixture : public ::testing::Test {
protected:
    ModelFixture() { ensureApplication(); }
    // Work a test leaves running must not outlast it: at exit it would run
    // on while the program's statics are destroyed.
    ~ModelFixture() override {
        telegram->finishAll();
        backgroundPool().waitForDone();
    }

    StatusModelDependencies dependencies() {
        StatusModelDependencies deps;
        deps.socketPath = socketPath();
        deps.requestTimeout = 10;
        deps.pollInterval = std::chrono::milliseconds(100);
        deps.now = [this] { return now; };
        deps.toolPath = [this] { return toolPath.string(); };
        deps.runTool = [](const std::string& path, const std::vector<std::string>& arguments, TimeInterval timeout) {
            return Shell::run(path, arguments, std::nullopt, std::nullopt, timeout);
        };
        deps.toolTimeout = 10;
        deps.home = home();
        deps.configFile = configFile();
        deps.settingsFile = directory.path() / "settings" / "menu.ini";
        deps.telegram = telegram;
        deps.newNtfyTopic = [] { return std::string("fresh-topic"); };
        return deps;
    }

    std::unique_ptr<StatusModel> makeModel() { return std::make_unique<StatusModel>(dependencies()); }

    std::string socketPath() const { return (directory.path() / "orviad.sock").string(); }
    std::filesystem::path home() const { return directory.path() / "home"; }
    std::filesystem::path configFile() const { return directory.path() / "support" / "config.json"; }

    /// Writes an executable shell script as the tool.
    void writeTool(const std::string& body) {
        std::ofstream(toolPath) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(toolPath, std::filesystem::perms::owner_all);
    }

    TemporaryDirectory directory;
    Date now = dateFromSeconds(1'800'000'000);
    std::filesystem::path toolPath = directory.path() / "orvia";
    std::shared_ptr<ScriptedTelegram> telegram = std::make_shared<ScriptedTelegram>();
};

/// A status with the given runs, by status, and plan.
inline DaemonStatus statusWith(std::vector<RunStatus> runs, bool enabled = true, bool awake = false,
                               std::size_t pendingApprovals = 0) {
    DaemonStatus status;
    status.version = "0.5.0";
    status.headline = "headline";
    status.enabled = enabled;
    int index = 0;
    for (RunStatus runStatus : runs) {
        Run run(RunKey{AgentKind::claude(), "session" + std::to_string(++index)}, dateFromSeconds(1'800'000'000));
        run.status = runStatus;
        status.runs.push_back({run, std::nullopt});
    }
    status.plan.preventIdleSleep = awake;
    for (std::size_t i = 0; i < pendingApprovals; ++i) {
        ApprovalTicket ticket;
        ticket.id = "t" + std::to_string(i);
        status.pendingApprovals.push_back(ticket);
    }
    return status;
}

} // namespace orvia::testing
