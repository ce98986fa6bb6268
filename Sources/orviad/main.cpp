#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <string>

#include "OrviaDaemon/Daemon.hpp"
#include "OrviaFiles/InstanceLock.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaDaemon/SystemServices.hpp"
#include "OrviaKit/DaemonClient.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/TerminationSignals.hpp"

using namespace orvia;

namespace {

/// How long a start waits for a service that holds the lock without answering.
constexpr std::chrono::seconds handOverLimit{30};

[[noreturn]] void failedToStart(const std::exception& error) {
    Log::plain(std::string("orviad failed to start: ") + error.what());
    ::_exit(1);
}

} // namespace

int main() {
    const sigset_t termination = TerminationSignals::block();

    const auto dirs = OrviaPaths::UserDirs::current();
    // Found wherever it listens: a service started with another runtime
    // folder answers through the state folder's link.
    if (DaemonClient(dirs).isRunning()) {
        Log::plain("orviad is already running");
        ::_exit(0);
    }
    // The lock lies with the state files, so two starts with different
    // runtime folders still meet at it. A holder that does not answer is
    // either starting, and answers soon, or ending (a restart), and lets go
    // soon: whichever comes first decides.
    std::unique_ptr<InstanceLock> lock;
    try {
        lock = InstanceLock::acquire(OrviaPaths::instanceLock(dirs), handOverLimit,
                                     [&] { return DaemonClient(dirs).isRunning(); });
    } catch (const std::exception& error) {
        failedToStart(error);
    }
    if (!lock) {
        Log::plain("orviad is already running");
        ::_exit(0);
    }

    warmUpRuntime();
    try {
        auto daemon = Daemon::make(systemDaemonServices());
        daemon->start();
        while (true) {
            int signal = 0;
            if (::sigwait(&termination, &signal) == 0) daemon->requestShutdown(0);
        }
    } catch (const std::exception& error) {
        failedToStart(error);
    }
}
