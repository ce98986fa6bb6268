#include "OrviaDaemon/SystemServices.hpp"

#include <unistd.h>

#include <cstdlib>

#include "OrviaKit/HelperClient.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaPlatform/ProcessInfoReader.hpp"

namespace orvia {

namespace {

/// Stand-in until the power controller is wired: holds nothing.
class UnwiredPower : public ServicePower {
public:
    void apply(const PowerPlan&) override {}
    void restoreDefaults() override {}
    void sleepNow() override {}
    bool helperReachable() const override { return false; }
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
    services.sample = [](bool helperAvailable, Date) {
        auto snapshot = SystemSnapshot::unknown();
        snapshot.helperAvailable = helperAvailable;
        return snapshot;
    };
    services.onNetworkChange = [](std::function<void()>) {};
    services.power = std::make_shared<UnwiredPower>();
    services.makeFileWatch = [](ServiceFileWatch::Handler) { return std::shared_ptr<ServiceFileWatch>(); };
    services.showNotification = [](const Alert&) {};
    services.channels = {
        .telegram = [](const std::string&, int64_t) { return std::shared_ptr<RemoteChannel>(); },
        .ntfy = [](const std::string&, const std::string&, const std::string&) { return std::shared_ptr<RemoteChannel>(); },
        .file = [](const std::string&) { return std::shared_ptr<RemoteChannel>(); },
    };
    services.flushOutbox = [](double) { return true; };
    services.helperInstalled = [] { return HelperClient().isInstalled(); };
    services.isAlive = ProcessInfoReader::isAlive;
    services.exit = [](int status) { ::_exit(status); };

    const char* forceAway = std::getenv("ORVIA_FORCE_AWAY");
    services.forceAway = forceAway && std::string_view(forceAway) == "1";
    if (const char* testRemote = std::getenv("ORVIA_TEST_REMOTE")) services.testRemote = testRemote;
    return services;
}

void warmUpRuntime() {}

} // namespace orvia
