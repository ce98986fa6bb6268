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

using namespace orvia;

int main() {
    // Blocked before any thread exists, so every thread inherits the mask
    // and only the main thread's sigwait takes these signals.
    sigset_t termination;
    ::sigemptyset(&termination);
    ::sigaddset(&termination, SIGTERM);
    ::sigaddset(&termination, SIGINT);
    ::sigaddset(&termination, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &termination, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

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
