#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LogCapture.hpp"
#include "OrviaDaemon/Daemon.hpp"
#include "OrviaKitTests/TemporaryDirectory.hpp"
#include "TestSupport/ManualQueue.hpp"

namespace orvia::testing {

using namespace std::chrono_literals;

/// A phone channel that keeps every message as a line "[level] title | body | commands".
class RecordingChannel : public RemoteChannel {
public:
    RecordingChannel(std::string name, std::vector<std::string>& calls) : name_(std::move(name)), calls_(calls) {}

    std::string name() const override { return name_; }
    void send(const std::string& title, const std::string& body, Alert::Level level,
              const std::vector<AlertAction>& buttons) override {
        std::string line = "[" + std::string(rawValue(level)) + "] " + title + " | " + body + " |";
        for (const auto& button : buttons) line += " " + button.command;
        sent.push_back(line);
        calls_.push_back(name_ + " send");
    }
    bool showsWhole(const Alert& alert) const override { return alert.body.size() <= longestBody; }
    bool showsWhole(const RemoteReply& reply) const override { return reply.html.size() <= longestBody; }
    bool offersEveryButton(const RemoteReply& reply) const override { return allButtons(reply).size() <= mostButtons; }
    void start(CommandHandler onCommand) override {
        handler = std::move(onCommand);
        started = true;
    }
    void stop() override {
        stopped = true;
        calls_.push_back(name_ + " stop");
    }

    std::vector<std::string> sent;
    /// The longest alert body it shows whole, in bytes.
    std::size_t longestBody = std::numeric_limits<std::size_t>::max();
    /// The most buttons a message of it carries.
    std::size_t mostButtons = std::numeric_limits<std::size_t>::max();
    CommandHandler handler;
    bool started = false;
    bool stopped = false;

private:
    std::string name_;
    std::vector<std::string>& calls_;
};

class FakePower : public ServicePower {
public:
    explicit FakePower(std::vector<std::string>& calls) : calls_(calls) {}
    void apply(const PowerPlan& plan) override {
        applied.push_back(plan);
        calls_.push_back(plan.preventIdleSleep ? "apply awake" : "apply released");
        if (duringApply) duringApply();
    }
    void restoreDefaults() override { calls_.push_back("restoreDefaults"); }
    void sleepNow() override { calls_.push_back("sleepNow"); }
    bool helperReachable() const override { return reachable; }
    std::optional<AwakeHold> awakeHold() const override { return hold; }
    void settle() override {
        calls_.push_back("settle");
        if (settled) hold = *settled;
    }

    PowerPlan inForce(const PowerPlan& plan) const override {
        PowerPlan held = plan;
        held.disableLidSleep = held.disableLidSleep && lidLockGranted;
        return held;
    }

    std::vector<PowerPlan> applied;
    bool reachable = false;
    /// Whether the helper answers that it holds the lid lock it was asked for.
    bool lidLockGranted = true;
    std::optional<AwakeHold> hold;
    /// What holds once the desktop has answered: `settle` makes it `hold`.
    std::optional<AwakeHold> settled;
    std::function<void()> duringApply;

private:
    std::vector<std::string>& calls_;
};

class FakeFileWatch : public ServiceFileWatch {
public:
    explicit FakeFileWatch(std::vector<std::string>& calls) : calls_(calls) {}
    void sync(const std::set<std::string>& roots) override {
        syncs.push_back(roots);
        calls_.push_back("sync");
    }
    std::vector<std::set<std::string>> syncs;

private:
    std::vector<std::string>& calls_;
};

/// A service over a manual queue whose wall clock moves with the queue's, with
/// every outside part a recorder. `calls` lists what the fakes saw, in order.
struct DaemonFixture : ::testing::Test {
    static constexpr double startSeconds = 1772359200; // 2026-03-01T10:00:00Z

    TemporaryDirectory folder;
    std::shared_ptr<ManualQueue> queue = std::make_shared<ManualQueue>();
    std::vector<std::string> calls;
    std::shared_ptr<FakePower> power = std::make_shared<FakePower>(calls);
    std::shared_ptr<FakeFileWatch> fileWatch = std::make_shared<FakeFileWatch>(calls);
    ServiceFileWatch::Handler fileHandler;
    SystemSnapshot snapshot = SystemSnapshot::unknown();
    std::set<int32_t> dead;
    std::vector<double> flushes;
    bool flushSucceeds = true;
    std::vector<Alert> notifications;
    std::vector<int> exits;
    std::vector<std::string> channelNames;
    std::vector<std::shared_ptr<RecordingChannel>> made;
    std::vector<std::pair<int32_t, int>> signals;
    LogCapture log;
    bool forceAway = false;
    std::optional<std::string> testRemote;
    std::shared_ptr<Daemon> daemon;

    Date now() const {
        return addingSeconds(dateFromSeconds(startSeconds),
                             std::chrono::duration<double>(queue->now().time_since_epoch()).count());
    }

    std::shared_ptr<RemoteChannel> make(const std::string& name) {
        auto channel = std::make_shared<RecordingChannel>(name, calls);
        made.push_back(channel);
        return channel;
    }

    DaemonServices services() {
        DaemonServices services;
        services.locations = {.config = folder.path() / "config.json",
                              .journal = folder.path() / "journal.jsonl",
                              .state = folder.path() / "state.json",
                              .runs = folder.path() / "runs.json",
                              .socket = (folder.path() / "orviad.sock").string()};
        services.queue = queue;
        services.watchdogQueue = queue;
        services.reportQueue = queue;
        services.now = [this] { return now(); };
        services.sample = [this](bool helperAvailable, Date) {
            calls.push_back("sample");
            auto reading = snapshot;
            reading.helperAvailable = helperAvailable;
            return reading;
        };
        services.onNetworkChange = [](std::function<void()>) {};
        services.power = power;
        services.makeFileWatch = [this](ServiceFileWatch::Handler handler) {
            fileHandler = std::move(handler);
            return fileWatch;
        };
        services.showNotification = [this](const Alert& alert) {
            notifications.push_back(alert);
            calls.push_back("notify");
        };
        services.channels = {
            .telegram = [this](const std::string&, int64_t) { return make("telegram"); },
            .ntfy = [this](const std::string&, const std::string&, const std::string&) { return make("ntfy"); },
            .file = [this](const std::string&) { return make("file"); },
        };
        services.flushOutbox = [this](double seconds) {
            flushes.push_back(seconds);
            calls.push_back("flush");
            return flushSucceeds;
        };
        services.helperInstalled = [] { return false; };
        services.processes =
            ProcessHost{.root = folder.path() / "no-proc", .sendSignal = [this](int32_t pid, int signal) {
                            signals.emplace_back(pid, signal);
                            return 0;
                        }};
        services.isAlive = [this](int32_t pid) { return !dead.contains(pid); };
        services.endProcess = [this](int status) { exits.push_back(status); };
        services.forceAway = forceAway;
        services.testRemote = testRemote;
        return services;
    }

    /// A process of the made-up process table: `pid`, started `started`
    /// ticks after boot, running Claude.
    void process(int32_t pid, uint64_t started) {
        const auto dir = folder.path() / "no-proc/proc" / std::to_string(pid);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "stat") << pid << " (claude) S 1 1 1 0 -1 4194304 97 0 0 0 0 0 0 0 20 0 1 0 " << started
                                    << " 3133440 387\n";
        std::filesystem::remove(dir / "exe");
        std::filesystem::create_symlink("/usr/bin/claude", dir / "exe");
    }

    /// Builds the service without opening its socket: what start() does
    /// apart from the socket and the timers.
    void build() {
        daemon = Daemon::make(services());
        daemon->configureRemote();
        calls.clear();
        log.clear();
    }

    /// Sends one request line and returns the reply, running queued work first.
    std::string request(const std::string& line) {
        std::optional<std::string> answer;
        daemon->handle(line, [&](const ReplyLine& reply) {
            EXPECT_FALSE(answer) << "a second reply";
            answer = std::string(reply.message());
        });
        queue->runPending();
        return answer.value_or("<no reply>");
    }

    /// One hook event of a run as the tool sends it.
    static AgentEvent event(AgentEvent::Kind kind, const RunKey& run, Date at) {
        AgentEvent event;
        event.agent = run.agent;
        event.sessionID = run.session;
        event.kind = kind;
        event.timestamp = at;
        return event;
    }

    void hook(const std::vector<AgentEvent>& events, std::optional<ApprovalTicket> ticket = std::nullopt,
              std::vector<DaemonResponse>* responses = nullptr) {
        daemon->handleHook(events, ticket, [responses](const DaemonResponse& response) {
            if (responses) responses->push_back(response);
        });
    }

    void setConfig(const std::function<void(OrviaConfig&)>& change) {
        auto config = daemon->config();
        change(config);
        daemon->apply(config);
        calls.clear();
    }
};

inline const RunKey kRunA{AgentKind::claude(), "s1"};
inline const RunKey kRunB{AgentKind::codex(), "s2"};

} // namespace orvia::testing
