#include "OrviaDaemon/Daemon.hpp"

#include <unistd.h>

#include "OrviaCore/PolicyTexts.hpp"
#include "OrviaDaemon/JournalRoom.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaDaemon/SocketLink.hpp"
#include "OrviaKit/ConfigStore.hpp"
#include "OrviaKit/OrviaVersion.hpp"

namespace orvia {

namespace {

/// What a client turned away for the bound of connections is told.
std::string busyReply() {
    try {
        return OrviaJSON::encode(
            toJSON(DaemonResponse(DaemonResponse::Error{"busy: too many connections to the service are open; try again"})),
            false);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

std::shared_ptr<Daemon> Daemon::make(DaemonServices services) {
    return std::shared_ptr<Daemon>(new Daemon(std::move(services)));
}

Daemon::Daemon(DaemonServices services)
    : services_(std::move(services)),
      configProblem_(),
      config_([this] {
          auto loaded = ConfigStore::loadExplained(services_.locations.config, services_.locations.configHome);
          configProblem_ = std::move(loaded.problem);
          configRefusal_ = std::move(loaded.refusal);
          configExposed_ = loaded.exposed;
          defaultsStandIn_ = configProblem_.has_value();
          return std::move(loaded.config);
      }()),
      engine_(config_.policy, SystemSnapshot::unknown()),
      journal_(services_.locations.journal),
      frozen_(services_.locations.state, services_.processes),
      openRuns_(services_.locations.runs, services_.processes.root, services_.isAlive, ::getuid(),
                [queue = services_.queue] { return queue->now(); }),
      connections_(std::make_shared<ConnectionBound>(ConnectionBound::forThisProcess())),
      replyMemory_(ReplyMemory::make(services_.replyMemoryBound)),
      heartbeat_([queue = services_.watchdogQueue] { return queue->now(); }),
      exposure_(services_.locations.secretsExposure, services_.locations.config) {}

void Daemon::enqueue(std::function<void(Daemon&)> job) {
    services_.queue->async([weak = weak_from_this(), job = std::move(job)] {
        auto self = weak.lock();
        if (!self) return;
        self->heartbeat_.beat();
        job(*self);
    });
}

Decision Daemon::feed(const PolicyInput& input) {
    const Date now = services_.now();
    auto decision = engine_.handle(input, now);
    // Before any effect: the file never says less of a run than the journal,
    // but for what waits while writes come close together.
    recordRuns(now);
    execute(decision);
    return decision;
}

void Daemon::recordRuns(Date now) {
    const auto wait = openRuns_.record(engine_.runs(), now);
    if (!wait || runsWrite_.active()) return;
    runsWrite_ = services_.queue->repeating(*wait, *wait, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->runsWrite_.cancel();
        self->recordRuns(self->services_.now());
    });
}

void Daemon::start() {
    Log::info("orviad " + std::string(OrviaVersion::current) + " starting");
    if (configProblem_) Log::info(*configProblem_);
    // What the file holds is not read while it is refused: its secrets are
    // those it is read with next.
    if (configExposed_) exposure_.expose(std::nullopt);
    if (!defaultsStandIn_) exposure_.update(config_.remote);
    if (services_.logProblem) Log::info(*services_.logProblem);
    // Before any hook is answered: the report ends the previous service's
    // runs here, whether it was stopped or killed, but for those taken up
    // right after.
    journal_.append(JournalEntry{.date = services_.now(),
                                 .kind = JournalEntry::Kind::power,
                                 .reason = std::string(JournalEntry::serviceStartedReason)});
    frozen_.thawAll();
    // A paused run's processes were continued just now; it comes back working.
    takeUpRuns();
    services_.power->restoreDefaults();

    fileWatch_ = services_.makeFileWatch([weak = weak_from_this()](const std::string& root) {
        if (auto self = weak.lock()) self->enqueue([root](Daemon& daemon) { daemon.fileChanged(root); });
    });

    // Watched before anything can be answered: a queue that hangs from the
    // first request on still ends the service.
    startHangWatchdog();
    // Only this user and root are answered; anyone else is turned away at accept.
    auto server = std::make_unique<UnixSocketServer>(
        services_.locations.socket, 0600,
        [weak = weak_from_this()](std::string line, uint32_t uid, SocketReply reply) {
            if (auto self = weak.lock()) self->accept(std::move(line), uid, std::move(reply));
        },
        SocketServerLimits{.replyMemory = replyMemory_,
                           .connections = connections_,
                           .busyReply = busyReply(),
                           .servedUIDs = std::set<uint32_t>{0, ::getuid()}});
    server->start();
    server_ = std::move(server);
    if (!services_.locations.socketLink.empty() && services_.locations.socketLink != services_.locations.socket)
        SocketLink::point(services_.locations.socketLink, services_.locations.socket);

    services_.queue->sync([this] {
        heartbeat_.beat();
        configureRemote();
    });
    timer_ = services_.queue->repeating(std::chrono::seconds(0), tickInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->tick();
    });
    services_.onNetworkChange([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->enqueue([](Daemon& daemon) { daemon.tick(); });
    });
}

void Daemon::takeUpRuns() {
    const Date now = services_.now();
    auto found = openRuns_.takeUp();
    // Unknown: the services saw nothing past what the file accounts.
    const Date seenUntil = found.seenUntil.value_or(Date::min());
    // No entry of the take-up rotates the journal, nor takes it past its
    // rotation bound, so however many runs the file held (at most
    // `OpenRunStore::maxRuns`, with long folder names), the next ordinary
    // append does not push the journal's older history out for them. What
    // does not fit is left out: the start's entry already ends every earlier
    // run in the report.
    constexpr bool mayRotate = false;
    JournalRoom room(journal_);
    // The other entries come after every taken-up one: the report lets a
    // run go on only while taken-up entries follow the start's.
    std::vector<JournalEntry> later;
    for (auto& run : found.alive) {
        const RunKey key = run.key;
        for (auto& effect : engine_.takeUp(std::move(run), seenUntil, now))
            if (auto* append = std::get_if<Effect::AppendJournal>(&effect)) later.push_back(std::move(append->entry));
        const Run& taken = engine_.runs().at(key);
        if (const auto entry = PolicyTexts::runTakenUpEntry(now, taken); room.take(entry))
            journal_.append(entry, mayRotate);
        Log::info("took up " + key.description() + " (" + std::string(rawValue(taken.status)) + ")");
    }
    for (auto& run : found.gone) later.push_back(engine_.endGoneRun(std::move(run), seenUntil, now));
    for (const auto& entry : later)
        if (room.take(entry)) writeJournal(entry, mayRotate);
    if (room.leftOut() > 0)
        Log::info("left " + std::to_string(room.leftOut()) +
                  " entries of runs taken up or ended at this start out of the journal: they would have taken it "
                  "past its rotation size and moved its older history out");
    recordRuns(now);
}

void Daemon::accept(std::string line, uint32_t uid, SocketReply reply) {
    auto shared = std::make_shared<SocketReply>(std::move(reply));
    if (uid != 0 && uid != ::getuid()) {
        std::string bytes;
        try {
            bytes = OrviaJSON::encode(toJSON(DaemonResponse(DaemonResponse::Error{"forbidden"})), false);
        } catch (const std::exception&) {
        }
        shared->send(bytes);
        return;
    }
    enqueue([line = std::move(line), shared](Daemon& daemon) {
        daemon.handle(
            line, [shared](ReplyLine reply) { shared->send(std::move(reply)); },
            [shared](std::function<void()> handler) { shared->onHangUp(std::move(handler)); });
    });
}

void Daemon::requestShutdown(int exitCode) {
    enqueue([exitCode](Daemon& daemon) { daemon.shutdown(exitCode); });
}

void Daemon::startHangWatchdog() {
    hangWatchdog_ =
        std::make_unique<HangWatchdog>(heartbeat_, *services_.watchdogQueue, [endProcess = services_.endProcess](int64_t seconds) {
            Log::info(HangWatchdog::hangLine(seconds));
            endProcess(HangWatchdog::exitStatus);
        });
    hangWatchdog_->start();
}

bool Daemon::userAway() const { return services_.forceAway || engine_.system().userAway(config_.policy.awayAfterIdle); }

void Daemon::sendToChannels(const Alert& alert) {
    judgeConfigFile(false);
    for (const auto& channel : channels_) channel->send(shownOn(*channel, alert));
}

} // namespace orvia
