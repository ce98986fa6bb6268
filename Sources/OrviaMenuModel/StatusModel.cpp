/*
 * Builds the live and preview models, runs the status poll, derives the menu-bar icon and title,
 * and reads and writes the dock preference. A QTimer calls `tick` each poll interval. Each poll
 * runs on the background pool, where it asks the service for its status and every provider for its
 * hook state, then posts the result through the main-thread inbox to `landPoll`. `landPoll`
 * publishes the result and emits `changed`. Poll numbers keep an older result from replacing a
 * newer one, and the preview constructor fills the state directly so `start`, `refresh` and the
 * dock preference do nothing.
 */
#include "OrviaMenuModel/StatusModel.hpp"

#include <QSettings>
#include <QThreadPool>

#include "OrviaAgents/ProviderRegistry.hpp"
#include "OrviaPlatform/ToolLocation.hpp"

namespace orvia {

// The timer is only configured here; nothing polls until `start()`.
StatusModel::StatusModel(StatusModelDependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      client_(deps_.socketPath, deps_.socketFallback),
      inbox_(std::make_shared<MainThreadInbox>(this)) {
    timer_.setInterval(deps_.pollInterval);
    connect(&timer_, &QTimer::timeout, this, &StatusModel::tick);
}

// The client gets an empty path, and reachability simply follows whether a status was given.
StatusModel::StatusModel(Preview, std::optional<DaemonStatus> status, OrviaConfig config, Integrations integrations,
                         std::optional<Report> report)
    : client_(std::string()),
      isPreview_(true),
      status_(std::move(status)),
      config_(std::move(config)),
      daemonReachable_(status_.has_value()),
      integrations_(std::move(integrations)),
      report_(std::move(report)),
      inbox_(std::make_shared<MainThreadInbox>(this)) {}

std::unique_ptr<StatusModel> StatusModel::preview(std::optional<DaemonStatus> status, OrviaConfig config,
                                                  Integrations integrations, std::optional<Report> report) {
    return std::unique_ptr<StatusModel>(
        new StatusModel(Preview{}, std::move(status), std::move(config), std::move(integrations), std::move(report)));
}

StatusModel::~StatusModel() {
    // Work still running keeps only copies; its results are dropped from here on.
    inbox_->detach();
    // Cancelling makes the stop check passed to a running chat discovery report true.
    telegramAttempt_->cancel();
}

// A poll and a configuration fetch go out before the timer starts, so the first state does not
// wait a full interval.
void StatusModel::start() {
    if (isPreview_) return;
    refresh();
    refreshConfig();
    timer_.start();
}

MenuBarIconState StatusModel::iconState() const {
    // Priority: idle when unreachable, without status or disabled; then attention for any waiting
    // run or pending approval; only then awake or idle by `heldAwake`.
    if (!daemonReachable_ || !status_ || !status_->enabled) return MenuBarIconState::idle;
    for (const auto& view : status_->runs)
        if (view.run.status == RunStatus::waiting) return MenuBarIconState::attention;
    if (!status_->pendingApprovals.empty()) return MenuBarIconState::attention;
    return status_->heldAwake() ? MenuBarIconState::awake : MenuBarIconState::idle;
}

std::string StatusModel::menuTitle() const {
    if (!status_) return "";
    RunStatusCounts counts;
    for (const auto& view : status_->runs) counts.add(view.run.status);
    // Three working runs give "3"; zero gives "" so the item shows only its icon.
    return counts.working == 0 ? "" : std::to_string(counts.working);
}

// A hung service must not pile up polls, so the timer skips a tick while one
// is out. A poll asked for after an operation starts at once, so its effect
// shows without waiting for the hung one; the numbers keep an older poll that
// lands late from replacing a newer one.
void StatusModel::tick() {
    if (pollsInFlight_ == 0) startPoll();
}

void StatusModel::refresh() {
    if (isPreview_) return;
    startPoll();
}

void StatusModel::startPoll() {
    // Numbers start at 1, so the first result always passes `pollPublished_`, which starts at 0.
    const uint64_t number = ++pollsStarted_;
    ++pollsInFlight_;
    // The job gets copies only; `self` is used solely in the posted call,
    // which runs on this thread and only while the model lives.
    backgroundPool().start([self = this, client = client_, timeout = deps_.requestTimeout, toolPath = deps_.toolPath,
                            home = deps_.home, inbox = inbox_, number] {
        PollResult result;
        // A failed exchange or a reply of another kind leaves `status` empty, which `landPoll`
        // reads as the service being unreachable.
        if (auto reply = exchange(client, DaemonRequest::Status{}, timeout))
            if (auto* status = std::get_if<DaemonResponse::Status>(&*reply)) result.status = std::move(status->status);
        const std::string command = ToolLocation::hookCommand(toolPath());
        for (const AgentProvider* provider : ProviderRegistry::all())
            result.integrations[provider->kind()] = provider->integration(home, command).status();
        inbox->post([self, number, result = std::move(result)]() mutable { self->landPoll(number, std::move(result)); });
    });
}

void StatusModel::landPoll(uint64_t number, PollResult result) {
    // Counted down before the staleness check, so a dropped result still lets `tick` start the
    // next poll.
    --pollsInFlight_;
    // If polls 4 and 5 are out and 5 lands first, `pollPublished_` becomes 5, and 4 is then
    // dropped.
    if (number < pollPublished_) return;
    pollPublished_ = number;
    status_ = std::move(result.status);
    // Reachability is tied solely to whether this poll got a status back.
    daemonReachable_ = status_.has_value();
    integrations_ = std::move(result.integrations);
    emit changed();
}

std::optional<DaemonResponse> StatusModel::exchange(const DaemonClient& client, const DaemonRequest& request,
                                                    TimeInterval timeout) {
    try {
        // Any exception becomes nullopt, so callers treat a throw and a non-answer alike.
        return client.send(request, timeout);
    } catch (...) {
        return std::nullopt;
    }
}

std::string StatusModel::cliPath() const {
    // Without a lookup function, the path is empty.
    return deps_.toolPath ? deps_.toolPath() : std::string();
}

std::string StatusModel::hookCommand() const {
    return ToolLocation::hookCommand(cliPath());
}

bool StatusModel::showInDock() const {
    if (isPreview_ || deps_.settingsFile.empty()) return false;
    // The ini file is opened on every read; nothing is cached in the model.
    QSettings settings(QString::fromStdString(deps_.settingsFile.string()), QSettings::IniFormat);
    return settings.value("showInDock", false).toBool();
}

void StatusModel::setShowInDock(bool on) {
    if (isPreview_ || deps_.settingsFile.empty()) return;
    QSettings settings(QString::fromStdString(deps_.settingsFile.string()), QSettings::IniFormat);
    settings.setValue("showInDock", on);
    // Written to disk before `changed`, so a listener that reads `showInDock` sees the new value.
    settings.sync();
    emit changed();
}

} // namespace orvia
