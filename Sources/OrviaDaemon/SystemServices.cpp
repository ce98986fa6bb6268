#include "OrviaDaemon/SystemServices.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "OrviaBus/DesktopIdleTime.hpp"
#include "OrviaBus/DesktopSession.hpp"
#include "OrviaBus/InhibitorLock.hpp"
#include "OrviaBus/LocalNotifier.hpp"
#include "OrviaBus/LogindSession.hpp"
#include "OrviaBus/PowerController.hpp"
#include "OrviaCore/UnicodeText.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaDaemon/LogOutput.hpp"
#include "OrviaDaemon/TestPausePoint.hpp"
#include "OrviaKit/ConfigStore.hpp"
#include "OrviaKit/HelperClient.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaPlatform/DaemonInstaller.hpp"
#include "OrviaPlatform/FileActivityMonitor.hpp"
#include "OrviaPlatform/ProcessInfoReader.hpp"
#include "OrviaPlatform/SystemMonitor.hpp"
#include "OrviaRemote/FileChannel.hpp"
#include "OrviaRemote/HTTP.hpp"
#include "OrviaRemote/NtfyChannel.hpp"
#include "OrviaRemote/Outbox.hpp"
#include "OrviaRemote/TelegramChannel.hpp"

namespace orvia {

namespace {

/// The longest a tick waits for the desktop's idle time; past it the tick
/// takes the desktop's answer before, or logind's, and a late answer serves
/// the next tick.
constexpr std::chrono::milliseconds desktopIdleLimit{50};

/// The idle-sleep inhibitor and the root helper.
class SystemPower : public ServicePower {
public:
    explicit SystemPower(std::shared_ptr<DesktopSession> desktop)
        : controller_(HelperClient(), IdleSleepAssertion(IdleSleepAssertion::takeLogindLock, std::move(desktop))) {}
    void apply(const PowerPlan& plan) override { controller_.apply(plan); }
    void restoreDefaults() override { controller_.restoreDefaults(); }
    void sleepNow() override { controller_.sleepNow(); }
    bool helperReachable() const override { return controller_.helperReachable(); }
    std::optional<AwakeHold> awakeHold() const override { return controller_.awakeHold(); }
    void settle() override { controller_.settle(); }
    PowerPlan inForce(const PowerPlan& plan) const override { return controller_.inForce(plan); }

private:
    PowerController controller_;
};

/// The working folders, through inotify on the monitor's own thread.
class SystemFileWatch : public ServiceFileWatch {
public:
    explicit SystemFileWatch(Handler handler)
        : monitor_(std::move(handler), FileActivityMonitor::defaultLatency,
                   [](const std::string& line) { Log::info(line); }) {}
    void sync(const std::set<std::string>& roots) override { monitor_.sync(roots); }
    std::optional<std::string> shortNote() const override { return monitor_.shortNote(); }

private:
    FileActivityMonitor monitor_;
};

} // namespace

DaemonServices systemDaemonServices() {
    DaemonServices services;
    const auto dirs = OrviaPaths::UserDirs::current();
    services.locations = {.config = OrviaPaths::config(dirs),
                          .journal = OrviaPaths::journal(dirs),
                          .state = OrviaPaths::state(dirs),
                          .runs = OrviaPaths::openRuns(dirs),
                          .socket = OrviaPaths::daemonSocket(dirs),
                          .socketLink = OrviaPaths::daemonSocketLink(dirs),
                          .configHome = dirs.configHome,
                          .secretsExposure = OrviaPaths::supportDir(dirs) / "exposed-secrets.json"};
    services.queue = std::make_shared<DispatchQueue>("orvia.daemon");
    services.watchdogQueue = std::make_shared<DispatchQueue>("orvia.hang-watchdog");
    services.reportQueue = std::make_shared<DispatchQueue>("orvia.report");
    services.now = [] { return std::chrono::system_clock::now(); };
    // Starts watching the network on its own thread at once.
    SystemMonitor::Sensors sensors;
    sensors.session = std::make_shared<LogindSession>();
    // One session-bus connection for the service's life: the desktop's
    // inhibitors live as long as it does. The idle time has its own, read on
    // the tick, so a stalled idle monitor costs no inhibitor.
    auto desktop = std::make_shared<DesktopSession>();
    auto idle = std::make_shared<DesktopIdleTime>();
    sensors.desktopIdleSeconds = [idle] { return idle->seconds(desktopIdleLimit); };
    auto monitor = std::make_shared<SystemMonitor>(std::move(sensors));
    services.sample = [monitor](bool helperAvailable, Date now) { return monitor->sample(helperAvailable, now); };
    services.onNetworkChange = [monitor](std::function<void()> changed) {
        monitor->network().setOnChange([changed = std::move(changed)](bool) { changed(); });
    };
    services.power = std::make_shared<SystemPower>(desktop);
    services.makeFileWatch = [](ServiceFileWatch::Handler handler) {
        return std::make_shared<SystemFileWatch>(std::move(handler));
    };
    // Showing one takes up to five seconds: never on the service's queue.
    auto notifications = std::make_shared<DispatchQueue>("orvia.notify");
    services.showNotification = [notifications](const Alert& alert) {
        notifications->async([alert] { LocalNotifier::show(alert); });
    };
    // Tests point the Telegram channel at a Bot API of their own.
    std::string telegramAPI(TelegramBotAPI::defaultBase);
    if (const char* api = std::getenv("ORVIA_TEST_TELEGRAM_API"); api && *api) telegramAPI = api;
    services.channels = {
        .telegram = [telegramAPI](const std::string& token, int64_t chatID) -> std::shared_ptr<RemoteChannel> {
            TelegramChannel::Options options;
            options.apiBase = telegramAPI;
            return TelegramChannel::make(token, chatID, std::move(options));
        },
        .ntfy = [](const std::string& server, const std::string& topic, const std::string& controlTopic)
            -> std::shared_ptr<RemoteChannel> { return NtfyChannel::make(server, topic, controlTopic); },
        .file = [](const std::string& path) -> std::shared_ptr<RemoteChannel> {
            return std::make_shared<FileChannel>(path);
        },
    };
    // Set before any channel starts, so every send is logged, and none goes
    // out, first try or retry, once the file that configured it is refused.
    Outbox::shared()->setLog([](const std::string& line) { Log::info(line); });
    Outbox::shared()->setClearance([config = services.locations.config, home = services.locations.configHome] {
        return !ConfigStore::refusal(config, home).has_value();
    });
    services.flushOutbox = [](double seconds) { return Outbox::shared()->flush(seconds); };
    services.helperInstalled = [] {
        std::error_code ignored;
        return std::filesystem::exists(std::string(OrviaPaths::helperUnitFile), ignored);
    };
    services.supervised = DaemonInstaller::runsUnderSystemd();
    services.logRotationProblem = LogOutput::rotationProblem;
    services.isAlive = ProcessInfoReader::isAlive;
    services.pausePoint = TestPausePoint::fromEnvironment();
    if (services.pausePoint) {
        // Also between one signal of a freeze or thaw and the next.
        services.processes.sendSignal = [pause = services.pausePoint](int32_t pid, int signal) {
            int result = ProcessHost::sendSystemSignal(pid, signal);
            if (result == 0 && signal == SIGSTOP) pause("stopped one");
            if (result == 0 && signal == SIGCONT) pause("continued one");
            return result;
        };
    }
    services.endProcess = [](int status) { ::_exit(status); };

    const char* forceAway = std::getenv("ORVIA_FORCE_AWAY");
    services.forceAway = forceAway && std::string_view(forceAway) == "1";
    if (const char* testRemote = std::getenv("ORVIA_TEST_REMOTE")) services.testRemote = testRemote;
    return services;
}

void warmUpRuntime() {
    HTTP::initializeLibrary();
    // Loads ICU's data and case rules once, before threads share them.
    [[maybe_unused]] auto warm = UnicodeText::capitalized("orvia");
    FileActivityMonitor::warmUp();
}

} // namespace orvia
