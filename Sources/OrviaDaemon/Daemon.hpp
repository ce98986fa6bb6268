#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrviaCore/AgentEvent.hpp"
#include "OrviaCore/Alert.hpp"
#include "OrviaCore/ApprovalTicket.hpp"
#include "OrviaCore/Decision.hpp"
#include "OrviaCore/PolicyEngine.hpp"
#include "OrviaCore/PowerPlan.hpp"
#include "OrviaCore/RemoteReply.hpp"
#include "OrviaCore/Report.hpp"
#include "OrviaDaemon/AlertBatch.hpp"
#include "OrviaDaemon/ApprovalCoordinator.hpp"
#include "OrviaDaemon/DaemonServices.hpp"
#include "OrviaDaemon/FrozenStore.hpp"
#include "OrviaDaemon/HangWatchdog.hpp"
#include "OrviaDaemon/Heartbeat.hpp"
#include "OrviaDaemon/Journal.hpp"
#include "OrviaDaemon/OpenRunStore.hpp"
#include "OrviaDaemon/SecretsExposure.hpp"
#include "OrviaDaemon/WaitingReplies.hpp"
#include "OrviaKit/DaemonResponse.hpp"
#include "OrviaKit/DaemonStatus.hpp"
#include "OrviaKit/OrviaConfig.hpp"
#include "OrviaKit/ReplyLine.hpp"
#include "OrviaKit/ReplyMemory.hpp"
#include "OrviaKit/UnixSocketServer.hpp"

namespace orvia {

/// The background service: owns the policy engine, reads the machine every
/// five seconds, answers the socket's requests and carries out every
/// decision. Created once, started once, ended only by `shutdown` or the
/// hang watchdog.
///
/// Everything but `start()`, `requestShutdown()` and the heartbeat runs on
/// the service queue. Callbacks handed to other components hold the service
/// weakly and post their work there; each posted job beats the heartbeat
/// first, so slow but live work is never taken for a hang.
class Daemon : public std::enable_shared_from_this<Daemon> {
public:
    /// Answers one request with its encoded response line, which other
    /// requests may share.
    using Reply = std::function<void(ReplyLine line)>;
    /// Answers one hook request.
    using Send = std::function<void(const DaemonResponse& response)>;
    /// Hands a request's connection the function to run, on any thread, if
    /// its peer hangs up before the answer.
    using OnHangUp = std::function<void(std::function<void()> handler)>;

    static constexpr std::chrono::seconds tickInterval{5};
    /// Activity in one watched root counts once per this many seconds.
    static constexpr double progressInterval = 15;
    /// Idle time below which the user counts as back at the machine.
    static constexpr double backAtMachineIdle = 5;
    /// The longest wait for phone messages before the machine is released.
    static constexpr double deliveryWaitLimit = 45;
    /// The runs are searched for exited processes to make room at most once
    /// per this many seconds: a flood of new runs costs a search each second.
    static constexpr double roomSearchInterval = 1;

    /// Loads the configuration and the frozen-process store; opens nothing
    /// and starts nothing; the open runs are read by `start()`.
    static std::shared_ptr<Daemon> make(DaemonServices services);

    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    /// The start sequence: thaws what an earlier process left stopped, takes
    /// up the runs whose agents still work, restores power defaults, opens
    /// the socket (throwing `SocketError` when it cannot), starts the
    /// channels, the tick timer and the hang watchdog. On the main thread.
    void start();

    /// Posts an orderly shutdown onto the service queue: from the main
    /// thread, which takes the termination signals.
    void requestShutdown(int exitCode);

    // -- Operations of the service queue -----------------------------------

    /// Beats the heartbeat, feeds a machine reading, reports exited
    /// processes, ends approvals that ran out or are no longer needed,
    /// watches the working runs' folders and feeds the tick.
    void tick();
    /// Ends the runs whose processes have exited, their pending approvals
    /// first, with one alert for all that stopped mid-run.
    void endExitedRuns(Date now);
    /// Before `events` are fed: when one of them would open a run past the
    /// bound with no idle run to end, ends the runs whose processes have
    /// exited, as the next tick would; at most once per `roomSearchInterval`.
    void makeRoomFor(const std::vector<AgentEvent>& events, Date now);
    /// File activity in a watched root: progress for the runs working there.
    void fileChanged(const std::string& root);

    /// Carries out one decision: effects in order, the wait for phone
    /// messages when the machine is being released, the plan, then sleep.
    void execute(const Decision& decision);
    /// Delivers one alert locally and to the phone as the settings say.
    void post(const Alert& alert);

    /// Gives everything back and ends the process with `exitCode`.
    void shutdown(int exitCode);

    /// Stops and rebuilds every phone channel from the configuration; none
    /// of its channels while the configuration file is refused.
    void configureRemote();

    /// One request line from the socket; `reply` is called exactly once.
    /// `onHangUp`, when the connection can tell, lets a waiting hook request
    /// end its ticket when the agent goes away. A status or report is built
    /// once for every request of it that comes before its build starts, and
    /// answered that the service is busy when it would pass the memory of
    /// replies.
    void handle(const std::string& line, Reply reply, OnHangUp onHangUp = {});
    DaemonStatus status() const;
    /// The report since `since`: the live runs and the time are taken here,
    /// on the service queue; the journal is read and summarised on the
    /// report queue, which calls `starting` first, then hands the report to
    /// `done`.
    void buildReport(Date since, std::function<void(Report)> done, std::function<void()> starting = {});
    /// Makes `config` current: saved, fed to the engine, channels rebuilt
    /// when the remote settings changed. A save that fails is logged and its
    /// reason returned; the settings then hold until the service restarts.
    std::optional<std::string> apply(const OrviaConfig& config);

    /// A hook request: its events are logged and fed in order; `send` gets
    /// ok, or noDecision for a ticket that stays at the machine, or later
    /// the phone's answer. A ticket on the phone whose request's peer hangs
    /// up (`onHangUp`) is cancelled at once: its hold goes and nothing is
    /// journaled for it.
    void handleHook(const std::vector<AgentEvent>& events, const std::optional<ApprovalTicket>& ticket, Send send,
                    OnHangUp onHangUp = {});

    /// Where a phone-style command was given: on the phone, or at this
    /// computer (the application's buttons, over the service's socket).
    enum class CommandOrigin { phone, thisComputer };

    /// The phone command handler: the reply to one command text, drawn for
    /// `channel`, the channel it came through, when there is one.
    RemoteReply handleRemote(const std::string& text, CommandOrigin origin = CommandOrigin::phone,
                             const RemoteChannel* channel = nullptr);
    /// The same as the channels and the menu's requests reach it: `reply`
    /// gets the answer at once, except for a report, which is read and
    /// summarised on the report queue and answered from the service queue
    /// once built, so a long journal never holds up other work.
    void handleRemote(const std::string& text, std::function<void(const RemoteReply&)> reply,
                      CommandOrigin origin = CommandOrigin::phone, const RemoteChannel* channel = nullptr);

    // -- State, read on the service queue ----------------------------------

    const OrviaConfig& config() const { return config_; }
    const PolicyEngine& engine() const { return engine_; }
    ApprovalCoordinator& approvals() { return approvals_; }
    const std::vector<std::shared_ptr<RemoteChannel>>& channels() const { return channels_; }
    const FrozenStore& frozen() const { return frozen_; }
    const PowerPlan& appliedPlan() const { return appliedPlan_; }
    Heartbeat& heartbeat() { return heartbeat_; }
    bool forceAway() const { return services_.forceAway; }

private:
    explicit Daemon(DaemonServices services);

    /// Runs `job` on the service queue after beating the heartbeat, as long
    /// as the service still exists.
    void enqueue(std::function<void(Daemon&)> job);
    /// Feeds one input with a fresh reading of the clock and carries out its
    /// decision, which it returns.
    Decision feed(const PolicyInput& input);
    /// Records the engine's runs in the open-run store; a write that has to
    /// wait is done by a timer, unless a later call does it first.
    void recordRuns(Date now);
    /// The socket handler: the peer check, then the request onto the queue.
    void accept(std::string line, uint32_t uid, SocketReply reply);
    /// Away from the machine, by the latest reading: forced, lid closed,
    /// screen locked, or idle at least `awayAfterIdle`.
    bool userAway() const;
    /// Sends `alert` to every channel, in channel order.
    void sendToChannels(const Alert& alert);
    /// Judges the configuration file afresh, as at start. A refusal drops
    /// the phone channels of the configuration at once, since others can
    /// read or change their secrets; the other settings stay. `mayRestore`:
    /// a file accepted again brings them back, and when the defaults stood
    /// in for it since the start, its settings come in. Logs each change
    /// once and keeps it for the status.
    void judgeConfigFile(bool mayRestore);
    /// Whether `channel` is still one of the service's channels, with the
    /// configuration file judged first: what came from or goes to a channel
    /// that was dropped is not carried out or sent.
    bool channelInUse(const std::weak_ptr<RemoteChannel>& channel);
    void startHangWatchdog();
    /// The freeze effect: records the run's processes, then stops them.
    void freeze(const RunKey& run, int32_t root);
    /// Takes up the runs of the service before whose agents still work, and
    /// journals each, before anything is answered; ends, in the journal,
    /// those whose agents have gone.
    void takeUpRuns();
    /// Appends `entry` to the journal and logs it.
    void writeJournal(const JournalEntry& entry, bool mayRotate = true);
    /// Logs once that a run ended to make room for a new one.
    void noteRunBound();
    /// Logs once why the computer cannot be kept awake, when that changes.
    void noteAwakeHold();
    /// The test hook of `DaemonServices::pausePoint`, when there is one.
    void reachPausePoint(std::string_view step);

    /// The start of a phone report of the last `hours`.
    Date reportStart(int64_t hours) const;
    /// A status request: it joins the status waiting to be built, or
    /// starts one after what the queue holds, so the requests queued
    /// meanwhile share it.
    void answerStatus(Reply reply);
    /// Builds the status for every request that `waiting` holds.
    void sendStatus(WaitingReplies& waiting);
    /// A report request: it joins the report of the same start still
    /// waiting to be built, or starts one, when the memory of replies has
    /// room for it.
    void answerReport(Date since, Reply reply);
    /// The phone path of a hook: when the ticket goes to the phone, registers
    /// it, holds the machine awake and sends it; returns whether it did. A
    /// request that a channel cannot show whole stays at the computer.
    bool takeToPhone(const ApprovalTicket& ticket, Date now, const Send& send, const OnHangUp& onHangUp);
    /// Brings every ticket on the phone back to this computer: its hook gets
    /// noDecision, its hold goes, and the "needs you" alert held back for it
    /// is posted here. Logs `why` for each.
    void bringBackFromPhone(const std::string& why);
    /// Whether requests go to `channel` and answers and commands that change
    /// what runs count from it: not while others may have read the ntfy
    /// topic, which then carries notices only until it is replaced.
    bool takesAnswers(const RemoteChannel& channel) const;
    /// `alert` or `reply` as `channel` is sent it: where it carries notices
    /// only, without the buttons that would change what runs, and a request
    /// kept at the computer says so and how to answer there again.
    Alert shownOn(const RemoteChannel& channel, Alert alert) const;
    RemoteReply shownOn(const RemoteChannel& channel, RemoteReply reply) const;
    /// The running channels that take answers and can complete every
    /// question of the ticket.
    std::vector<std::shared_ptr<RemoteChannel>> questionChannels(const ApprovalTicket& ticket) const;
    /// Question `index` of the ticket as `channel` carries it; with every
    /// button for no channel (this computer) or one that cannot carry it.
    static RemoteReply questionFor(const RemoteChannel* channel, const ApprovalTicket& ticket, int64_t index,
                                   const std::set<int64_t>& selected);
    /// Redraws question `index` of ticket `id` on every channel it was
    /// offered on but the one answering now.
    void redrawQuestion(const std::string& id, const ApprovalTicket& ticket, int64_t index,
                        const std::set<int64_t>& selected);
    /// Every copy of the ticket, on every channel but the one answering now,
    /// says how it ended and loses its buttons.
    void endCopies(const ApprovalTicket& ticket, const ApprovalCoordinator::Outcome& outcome);
    /// Whether an answer to ticket `id` through `channel` counts: the
    /// request was sent there, or the answer comes from this computer.
    bool answersFrom(const std::string& id, const RemoteChannel* channel) const;
    /// Records one answer of a question ticket and moves on to the next
    /// question, sent to every other channel it was offered on, or hands
    /// every answer to the waiting hook.
    RemoteReply advanceQuestion(const std::string& id, int question, const std::string& answer,
                                RemoteReply::Placement placement, const RemoteChannel* channel);
    /// The reply to an answer button ("answer:<id>:<question>:<choice>").
    RemoteReply answerQuestion(const std::string& id, int64_t question, const std::string& choice,
                               const RemoteChannel* channel);
    /// The status a command's answer tells: while the computer is wanted
    /// awake and nothing holds it, first waits for the desktop's answer to
    /// what it was last asked (even when logind's refusal is known), or
    /// until a service that does not answer counts as silent.
    DaemonStatus statusToTell();

    DaemonServices services_;
    /// Why the configuration file is not in use (the defaults are), or why
    /// the phone channels are off; cleared once a save replaces it or the
    /// file is accepted again.
    std::optional<std::string> configProblem_;
    /// The trust rule's refusal of the configuration file, as last judged.
    std::optional<std::string> configRefusal_;
    /// That refusal is for what others could do with the file (read or
    /// write it, or a folder holding it): its secrets may be theirs.
    bool configExposed_ = false;
    /// The defaults stand in for a file that could not be used at start, and
    /// no settings have been given since.
    bool defaultsStandIn_ = false;
    /// The log said that the configuration file could not be read for a
    /// cause that may pass, and it has not been read since.
    bool saidConfigUnread_ = false;
    OrviaConfig config_;
    PolicyEngine engine_;
    Journal journal_;
    FrozenStore frozen_;
    OpenRunStore openRuns_;
    ApprovalCoordinator approvals_;
    /// The permission alert of each run whose request is on the phone, held
    /// back in favour of the phone's message.
    std::map<RunKey, Alert> heldForPhone_;
    /// The channel whose command is being carried out: its reply draws the
    /// request's copy there.
    const RemoteChannel* answering_ = nullptr;
    /// The run whose question, asked now, every channel was told to answer
    /// at this computer: its "needs you" is shown here only.
    std::optional<RunKey> toldToAnswerHere_;
    std::vector<std::shared_ptr<RemoteChannel>> channels_;
    std::shared_ptr<ServiceFileWatch> fileWatch_;
    std::map<std::string, Date> lastProgress_;
    /// The bound of the socket's connections, with how many it turned away.
    std::shared_ptr<ConnectionBound> connections_;
    std::unique_ptr<UnixSocketServer> server_;
    /// What replies hold, shared with the server, which writes them.
    std::shared_ptr<ReplyMemory> replyMemory_;
    /// The status not built yet and the requests waiting for it.
    std::shared_ptr<WaitingReplies> statusWaiting_;
    /// The reports not built yet by their start, and the requests waiting
    /// for each; one that started is replaced by the next request.
    std::map<Date, std::shared_ptr<WaitingReplies>> reportsWaiting_;
    /// The size of the last status line and report line, for what the next
    /// build takes.
    std::size_t lastStatusBytes_ = 0;
    std::atomic<std::size_t> lastReportBytes_{0};
    SerialQueue::Timer timer_;
    /// The open-run store's waiting write, while one waits.
    SerialQueue::Timer runsWrite_;
    Heartbeat heartbeat_;
    PowerPlan appliedPlan_ = PowerPlan::released();
    std::unique_ptr<HangWatchdog> hangWatchdog_;
    /// The last reason logged why the computer could not be kept awake.
    std::optional<std::string> loggedAwakeProblem_;
    /// Set once shutdown begins: nothing waits for phone messages then.
    bool shuttingDown_ = false;
    /// While the tick ends the runs whose processes exited: their
    /// stopped-mid-run alerts, posted as one afterwards.
    std::optional<AlertBatch> heldStops_;
    /// The log has said that new runs end the least recent ones past
    /// `PolicyEngine::maxRuns`; said again once the runs fell below it.
    bool saidRunBound_ = false;
    /// Logs once that connections are turned away, while the count grows
    /// from one tick to the next; said again after a tick without any.
    void noteConnectionsTurnedAway();
    /// How many connections had been turned away at the last tick.
    std::size_t turnedAwayAtTick_ = 0;
    /// The log has said that connections are turned away.
    bool saidTurnedAway_ = false;
    /// Logs once that new runs are not opened, while the engine counts some;
    /// said again after the count went back to none.
    void noteRunsNotOpened();
    /// The log has said that new runs are not opened.
    bool saidRunsNotOpened_ = false;
    /// When the runs were last searched for exited processes to make room.
    std::optional<Date> roomSearchedAt_;
    /// The phone secrets that others may have read while the configuration
    /// was refused, until they are replaced.
    SecretsExposure exposure_;
};

} // namespace orvia
