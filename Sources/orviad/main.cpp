#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <string>
#include <variant>

#include "OrviaDaemon/Daemon.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaDaemon/LogOutput.hpp"
#include "OrviaDaemon/SystemServices.hpp"
#include "OrviaFiles/InstanceLock.hpp"
#include "OrviaKit/DaemonClient.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/SocketError.hpp"
#include "OrviaKit/TerminationSignals.hpp"
#include "OrviaKit/TrustRule.hpp"
#include "OrviaKit/UntrustedFileError.hpp"

using namespace orvia;

namespace {

/// How long a start waits for a service that holds the lock without answering.
constexpr std::chrono::seconds handOverLimit{30};

/// Leaves `line` in the log, and where whoever started the service sees it,
/// and ends the process with `status`.
[[noreturn]] void endStart(const std::string& line, int status) {
    Log::plain(line);
    LogOutput::alsoOnStandardOutput(line);
    ::_exit(status);
}

/// A refused folder or file stays refused until the user mends it: such a
/// start is not tried again. Anything else may pass.
int exitStatusFor(const std::exception& error) {
    const auto* socket = dynamic_cast<const SocketError*>(&error);
    if (dynamic_cast<const UntrustedFileError*>(&error) || dynamic_cast<const OrviaPaths::UntrustedFolderError*>(&error) ||
        (socket && std::holds_alternative<SocketError::Untrusted>(socket->reason())))
        return DaemonStart::refused;
    return 1;
}

[[noreturn]] void failedToStart(const std::exception& error) {
    endStart(std::string(DaemonStart::failurePrefix) + error.what(), exitStatusFor(error));
}

} // namespace

int main(int argc, char**) {
    const sigset_t termination = TerminationSignals::block();

    const auto dirs = OrviaPaths::UserDirs::current();
    // Before any line: the log is judged, and nothing goes to a refused one.
    std::optional<std::string> logProblem;
    try {
        logProblem = LogOutput::writeToOwnFile(OrviaPaths::daemonLog(dirs));
    } catch (const std::exception& error) {
        failedToStart(error);
    }
    if (argc > 1) endStart(std::string(DaemonStart::failurePrefix) + "it takes no arguments", DaemonStart::wrongArguments);

    // Found wherever it listens: a service started with another runtime
    // folder answers through the state folder's link.
    if (DaemonClient(dirs).isRunning()) endStart(std::string(DaemonStart::alreadyRunningLine), DaemonStart::alreadyRunning);
    // The lock lies with the state files, so two starts with different
    // runtime folders still meet at it. A holder that does not answer is
    // either starting, and answers soon, or ending (a restart), and lets go
    // soon: whichever comes first decides.
    std::unique_ptr<InstanceLock> lock;
    try {
        lock = InstanceLock::acquire(
            OrviaPaths::instanceLock(dirs), handOverLimit, [&] { return DaemonClient(dirs).isRunning(); },
            TrustRule().lockJudge());
    } catch (const std::exception& error) {
        failedToStart(error);
    }
    if (!lock) endStart(std::string(DaemonStart::alreadyRunningLine), DaemonStart::alreadyRunning);

    warmUpRuntime();
    try {
        auto services = systemDaemonServices();
        services.logProblem = logProblem;
        auto daemon = Daemon::make(std::move(services));
        daemon->start();
        while (true) {
            int signal = 0;
            if (::sigwait(&termination, &signal) == 0) daemon->requestShutdown(0);
        }
    } catch (const std::exception& error) {
        failedToStart(error);
    }
}
