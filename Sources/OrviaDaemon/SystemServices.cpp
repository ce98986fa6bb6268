#include "OrviaDaemon/SystemServices.hpp"

#include <unistd.h>

#include <cstdlib>

#include "OrviaBus/LocalNotifier.hpp"
#include "OrviaBus/LogindSession.hpp"
#include "OrviaBus/PowerController.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaKit/HelperClient.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaPlatform/FileActivityMonitor.hpp"
#include "OrviaPlatform/ProcessInfoReader.hpp"
#include "OrviaPlatform/SystemMonitor.hpp"

namespace orvia {

namespace {

/// The idle-sleep inhibitor and the root helper.
class SystemPower : public ServicePower {
public:
    void apply(const PowerPlan& plan) override { controller_.apply(plan); }
    void restoreDefaults() override { controller_.restoreDefaults(); }
    void sleepNow() override { controller_.sleepNow(); }
    bool helperReachable() const override { return controller_.helperReachable(); }

private:
    PowerController controller_{HelperClient()};
};

/// The working folders, through inotify on the monitor's own thread.
class SystemFileWatch : public ServiceFileWatch {
public:
    explicit SystemFileWatch(Handler handler)
        : monitor_(std::move(handler), FileActivityMonitor::defaultLatency,
                   [](const std::string& line) { Log::info(line); }) {}
    void sync(const std::set<std::string>& roots) override { monitor_.sync(roots); }

private:
    FileActivityMonitor monitor_;
};

} // namespace

DaemonServices systemDaemonServices() {
    DaemonServices services;
    services.locations = {.config = OrviaPaths::config(),
                          .journal = OrviaPaths::journal(),
                          .state = OrviaPaths::state(),
                          .socket = OrviaPaths::daemonSocket()};
    services.queue = std::make_shared<DispatchQueue>("orvia.daemon");
    services.watchdogQueue = std::make_shared<DispatchQueue>("orvia.hang-watchdog");
    services.now = [] { return std::chrono::system_clock::now(); };
    // Starts watching the network on its own thread at once.
    SystemMonitor::Sensors sensors;
    sensors.session = std::make_shared<LogindSession>();
    auto monitor = std::make_shared<SystemMonitor>(std::move(sensors));
    services.sample = [monitor](bool helperAvailable, Date now) { return monitor->sample(helperAvailable, now); };
    services.onNetworkChange = [monitor](std::function<void()> changed) {
        monitor->network().setOnChange([changed = std::move(changed)](bool) { changed(); });
    };
    services.power = std::make_shared<SystemPower>();
    services.makeFileWatch = [](ServiceFileWatch::Handler handler) {
        return std::make_shared<SystemFileWatch>(std::move(handler));
    };
    // Showing one takes up to five seconds: never on the service's queue.
    auto notifications = std::make_shared<DispatchQueue>("orvia.notify");
    services.showNotification = [notifications](const Alert& alert) {
        notifications->async([alert] { LocalNotifier::show(alert); });
    };
    services.channels = {
        .telegram = [](const std::string&, int64_t) { return std::shared_ptr<RemoteChannel>(); },
        .ntfy = [](const std::string&, const std::string&, const std::string&) { return std::shared_ptr<RemoteChannel>(); },
        .file = [](const std::string&) { return std::shared_ptr<RemoteChannel>(); },
    };
    services.flushOutbox = [](double) { return true; };
    services.helperInstalled = [] {
        std::error_code ignored;
        return std::filesystem::exists(std::string(OrviaPaths::helperPlist), ignored);
    };
    services.isAlive = ProcessInfoReader::isAlive;
    services.exit = [](int status) { ::_exit(status); };

    const char* forceAway = std::getenv("ORVIA_FORCE_AWAY");
    services.forceAway = forceAway && std::string_view(forceAway) == "1";
    if (const char* testRemote = std::getenv("ORVIA_TEST_REMOTE")) services.testRemote = testRemote;
    return services;
}

void warmUpRuntime() { FileActivityMonitor::warmUp(); }

} // namespace orvia
