#include <signal.h>
#include <unistd.h>

#include <exception>
#include <string>

#include "OrviaDaemon/Daemon.hpp"
#include "OrviaDaemon/InstanceLock.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaDaemon/SystemServices.hpp"
#include "OrviaKit/DaemonClient.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/TerminationSignals.hpp"

using namespace orvia;

int main() {
    const sigset_t termination = TerminationSignals::block();

    std::string socket = OrviaPaths::daemonSocket();
    if (DaemonClient(socket).isRunning()) {
        Log::plain("orviad is already running");
        ::_exit(0);
    }
    std::unique_ptr<InstanceLock> lock;
    try {
        lock = InstanceLock::acquire(InstanceLock::besideSocket(socket));
    } catch (const std::exception& error) {
        Log::plain(std::string("orviad failed to start: ") + error.what());
        ::_exit(1);
    }
    if (!lock) {
        Log::plain("orviad is already running");
        ::_exit(0);
    }

    warmUpRuntime();
    auto daemon = Daemon::make(systemDaemonServices());
    try {
        daemon->start();
    } catch (const std::exception& error) {
        Log::plain(std::string("orviad failed to start: ") + error.what());
        ::_exit(1);
    }

    while (true) {
        int signal = 0;
        if (::sigwait(&termination, &signal) == 0) daemon->requestShutdown(0);
    }
}
