#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "OrviaAgents/IntegrationStatus.hpp"
#include "OrviaCore/AgentKind.hpp"
#include "OrviaCore/Report.hpp"
#include "OrviaCore/UserCommand.hpp"
#include "OrviaKit/DaemonClient.hpp"
#include "OrviaKit/DaemonStatus.hpp"
#include "OrviaKit/OrviaConfig.hpp"
#include "OrviaMenuModel/BackgroundWork.hpp"
#include "OrviaMenuModel/CancelFlag.hpp"
#include "OrviaMenuModel/MenuBarIconState.hpp"
#include "OrviaMenuModel/StatusModelDependencies.hpp"
#include "OrviaMenuModel/TelegramSetup.hpp"

namespace orvia {

/// The application's one view model: the service's status, polled every two
/// seconds, the configuration, the agents' hook states, the last report, and
/// the progress of tool runs and of connecting Telegram. It lives on the main
/// thread and never blocks it: service requests, tool runs and Telegram calls
/// happen on workers and come back as queued calls. Every change of its state
/// is announced by `changed()`.
class StatusModel : public QObject {
    Q_OBJECT

public:
    using Integrations = std::map<AgentKind, IntegrationStatus>;
    /// A configuration edit; it runs on the main thread and on the command
    /// worker, so it must only set fields.
    using Change = std::function<void(OrviaConfig&)>;

    /// The live model; it does nothing until `start()`.
    explicit StatusModel(StatusModelDependencies dependencies, QObject* parent = nullptr);
    /// A model showing the given state that never polls, sends, runs, reads
    /// or writes anything.
    static std::unique_ptr<StatusModel> preview(std::optional<DaemonStatus> status, OrviaConfig config,
                                                Integrations integrations, std::optional<Report> report);
    ~StatusModel() override;

    /// One poll, the configuration from the service, and the 2-second timer.
    void start();

    // State, read on the main thread.
    const std::optional<DaemonStatus>& status() const { return status_; }
    const OrviaConfig& config() const { return config_; }
    bool daemonReachable() const { return daemonReachable_; }
    const Integrations& integrations() const { return integrations_; }
    const std::optional<Report>& report() const { return report_; }
    /// The period, in hours, the report was loaded for; none before the first load.
    const std::optional<double>& reportHours() const { return reportHours_; }
    /// The label of the tool run in progress.
    const std::optional<std::string>& busy() const { return busy_; }
    /// The error of the last failed tool run, or of opening a terminal. It
    /// stays, whatever runs after it, until `dismissError()` or until the
    /// failed command runs again and succeeds.
    const std::optional<std::string>& lastError() const { return lastError_; }
    const TelegramSetup& telegramSetup() const { return telegramSetup_; }
    bool isPreview() const { return isPreview_; }

    /// Derived for the menu-bar item.
    MenuBarIconState iconState() const;
    /// The number of working runs, or "" for none or without a status.
    std::string menuTitle() const;

    // Operations; each returns at once.

    /// Polls the service and the agents' hook files.
    void refresh();
    void send(const UserCommand& command);
    /// A phone command's text, carried out as if it came from the phone.
    void remote(const std::string& text);
    void loadReport(double hours);
    void refreshConfig();
    /// The single path of every configuration edit.
    void update(Change change);
    /// Turns ntfy on, with a fresh topic when it has none.
    void enableNtfy();
    /// Runs the tool after any run still queued; `busy` shows the running one.
    void runCLI(std::vector<std::string> arguments, std::string label);
    /// For errors the views meet themselves, such as opening a terminal.
    void setLastError(std::string message);
    /// The user has read the error: it goes.
    void dismissError();

    /// The token found in the text, as the Connect button checks it.
    std::optional<std::string> extractTelegramToken(const std::string& text) const;
    void connectTelegram(const std::string& text);
    void cancelTelegram();

    /// The tool's path and the command the agents' hooks run.
    std::string cliPath() const;
    std::string hookCommand() const;

    /// The application's preference, false when unset.
    bool showInDock() const;
    void setShowInDock(bool on);

signals:
    void changed();
    /// A `loadReport` has ended; on success the report is already published.
    /// A failed load leaves the report as it was.
    void reportLoadFinished(double hours, bool succeeded);

private:
    struct Preview {};
    StatusModel(Preview, std::optional<DaemonStatus> status, OrviaConfig config, Integrations integrations,
                std::optional<Report> report);

    struct PollResult {
        std::optional<DaemonStatus> status;
        Integrations integrations;
    };
    struct PendingEdit {
        uint64_t id;
        Change change;
    };

    void tick();
    void startPoll();
    void landPoll(uint64_t number, PollResult result);
    /// Publishes `base` with the edits still on their way laid over it.
    void publishConfig(OrviaConfig base);
    void landEdit(uint64_t id, std::optional<OrviaConfig> serviceConfig);
    void landTool(std::string path, std::vector<std::string> arguments, std::optional<ShellResult> result);
    void finishTelegram(const std::shared_ptr<CancelFlag>& attempt, std::string token, std::string bot,
                        std::optional<int64_t> chatID);
    /// The service's answer, or nothing when the exchange fails.
    static std::optional<DaemonResponse> exchange(const DaemonClient& client, const DaemonRequest& request,
                                                  TimeInterval timeout);

    StatusModelDependencies deps_;
    DaemonClient client_;
    bool isPreview_ = false;

    std::optional<DaemonStatus> status_;
    OrviaConfig config_;
    bool daemonReachable_ = false;
    Integrations integrations_;
    std::optional<Report> report_;
    std::optional<double> reportHours_;
    std::optional<std::string> busy_;
    std::optional<std::string> lastError_;
    /// The tool's arguments of the run `lastError_` came from.
    std::optional<std::vector<std::string>> errorCommand_;
    TelegramSetup telegramSetup_ = TelegramSetup::Idle{};
    std::shared_ptr<CancelFlag> telegramAttempt_ = std::make_shared<CancelFlag>();

    QTimer timer_;
    uint64_t pollsStarted_ = 0;
    uint64_t pollPublished_ = 0;
    int pollsInFlight_ = 0;

    uint64_t editsStarted_ = 0;
    std::deque<PendingEdit> pendingEdits_;

    /// Labels of the runs given and not yet finished, the running one first.
    std::deque<std::string> toolLabels_;

    std::shared_ptr<MainThreadInbox> inbox_;
    SerialWorker commands_;
    SerialWorker tools_;
};

} // namespace orvia
