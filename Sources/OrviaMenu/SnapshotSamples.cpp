#include "OrviaMenu/SnapshotSamples.hpp"

#include <QUuid>

#include "OrviaKit/OrviaVersion.hpp"
#include "OrviaKit/PhoneApprovalHold.hpp"

namespace orvia::SnapshotSamples {

namespace {

DaemonStatus::RunView run(const std::string& agent, const std::string& session, const std::string& cwd,
                          RunStatus status, int minutes, int64_t tools, int64_t edits,
                          std::optional<PauseReason> pause, Date now) {
    Run made(RunKey{AgentKind(agent), session}, addingSeconds(now, -minutes * 60.0));
    made.cwd = cwd;
    made.pid = 4242;
    made.status = status;
    made.pauseReason = pause;
    made.workingSeconds = minutes * 60.0;
    made.toolCount = tools;
    made.fileWrites = edits;
    made.turnsCompleted = status == RunStatus::idle ? 1 : 0;
    // The same form for every agent: the sample does not ask the providers.
    return {made, "claude --resume " + session};
}

Report::RunSummary summary(const std::string& agent, const std::string& project, int minutes,
                           Report::RunSummary::Outcome outcome, std::vector<std::string> pauses, Date since) {
    Report::RunSummary made;
    made.run = RunKey{AgentKind(agent), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()};
    made.project = project;
    made.firstSeen = since;
    made.lastSeen = addingSeconds(since, minutes * 60.0);
    made.workingSeconds = minutes * 60.0;
    made.turnsFinished = outcome == Report::RunSummary::Outcome::finished ? 3 : 0;
    made.pauses = std::move(pauses);
    made.outcome = outcome;
    return made;
}

} // namespace

DaemonStatus sampleStatus(Date now) {
    DaemonStatus status;
    status.version = std::string(OrviaVersion::current);
    status.enabled = true;
    status.runs = {
        run("claude", "a1b2c3", "/home/me/dev/orvia", RunStatus::working, 42, 128, 23, std::nullopt, now),
        run("codex", "d4e5f6", "/home/me/dev/api-server", RunStatus::waiting, 17, 41, 6, std::nullopt, now),
        run("grok", "g7h8i9", "/home/me/dev/website", RunStatus::paused, 8, 19, 2, PauseReason::thermal, now),
    };
    status.system.powerSource = PowerSource::battery;
    status.system.batteryPercent = 64;
    status.system.thermal = ThermalLevel::fair;
    status.system.networkReachable = true;
    status.system.helperAvailable = true;
    status.plan.preventIdleSleep = true;
    status.plan.disableLidSleep = true;
    status.plan.deferOSUpdates = true;
    // The request waiting for approval went to the phone, which holds the computer awake too.
    status.plan.reasons = {"Claude (orvia) working", "Codex (api-server) waiting for you",
                           PhoneApprovalHold::id("x1")};
    status.helperInstalled = true;
    status.remoteChannels = {"telegram"};
    ApprovalTicket ticket;
    ticket.id = "x1";
    ticket.run = RunKey{AgentKind::codex(), "d4e5f6"};
    ticket.toolName = "Bash";
    ticket.summary = "npm run migrate -- --env=staging";
    ticket.fields = {{"justification", "Apply the new schema before the tests"}};
    ticket.cwd = "/home/me/dev/api-server";
    ticket.form = ApprovalTicket::currentForm;
    status.pendingApprovals = {ticket};
    return status;
}

DaemonStatus emptyStatus(Date now) {
    DaemonStatus status;
    status.version = std::string(OrviaVersion::current);
    status.enabled = true;
    status.system.powerSource = PowerSource::ac;
    status.system.batteryPercent = 100;
    status.system.thermal = ThermalLevel::nominal;
    status.system.networkReachable = true;
    status.system.helperAvailable = false;
    status.plan = PowerPlan::released();
    status.stayAwakeUntil = addingSeconds(now, 3600);
    return status;
}

Report sampleReport(Date now) {
    using Outcome = Report::RunSummary::Outcome;
    Report report;
    report.since = addingSeconds(now, -28'800);
    report.generatedAt = now;
    report.sleeps = {"05:12 agents finished"};
    report.guards = {"04:40 thermal: hot"};
    report.runs = {
        summary("claude", "orvia", 184, Outcome::finished, {}, report.since),
        summary("codex", "api-server", 96, Outcome::finished, {"02:14 network"}, report.since),
        summary("grok", "website", 31, Outcome::paused, {"04:40 thermal"}, report.since),
    };
    return report;
}

OrviaConfig sampleConfig() {
    OrviaConfig config;
    config.remote.telegram.enabled = true;
    config.remote.telegram.botToken = "x";
    config.remote.telegram.chatID = 1;
    config.remote.ntfy.enabled = true;
    config.remote.ntfy.topic = "orvia-b7hu3nda4fwe8ycs6jm2";
    return config;
}

std::map<AgentKind, IntegrationStatus> sampleIntegrations() {
    return {{AgentKind::claude(), IntegrationStatus::installed},
            {AgentKind::codex(), IntegrationStatus::installed},
            {AgentKind::grok(), IntegrationStatus::notInstalled}};
}

} // namespace orvia::SnapshotSamples
