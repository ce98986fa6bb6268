#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <string>
#include <system_error>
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
#include "OrviaPlatform/DaemonInstaller.hpp"
#include "OrviaPlatform/DetachedService.hpp"

using namespace orvia;

namespace {

/// How long a start waits for a service that holds the lock without answering.
constexpr std::chrono::seconds handOverLimit{30};

/// What ends a wait early: a termination signal ends the process at once.
sigset_t termination;

/// Waits `time`; a termination signal meanwhile ends the process.
void rest(std::chrono::seconds time) {
    timespec left{static_cast<time_t>(time.count()), 0};
    const auto until = std::chrono::steady_clock::now() + time;
    while (true) {
        if (::sigtimedwait(&termination, nullptr, &left) > 0) ::_exit(0);
        const auto remaining = until - std::chrono::steady_clock::now();
        if (remaining <= std::chrono::steady_clock::duration::zero()) return;
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
        left = {static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
    }
}

/// Leaves `line` in the log, and where whoever started the service sees it,
/// and ends the process with `status`.
[[noreturn]] void endStart(const std::string& line, int status) {
    Log::plain(line);
    LogOutput::alsoOnStandardOutput(line);
    ::_exit(status);
}

/// What the user runs once the cause is mended.
constexpr const char* thenRestart = "then run `orvia daemon restart`";

/// A failure that lasts until the user acts, with what to do; nothing for
/// one that may pass.
std::optional<std::string> lastingCause(const std::exception& error) {
    if (dynamic_cast<const UntrustedFileError*>(&error) || dynamic_cast<const OrviaPaths::UntrustedFolderError*>(&error))
        return error.what();
    const auto* socket = dynamic_cast<const SocketError*>(&error);
    if (socket && std::holds_alternative<SocketError::Untrusted>(socket->reason())) return error.what();
    if (socket && std::holds_alternative<SocketError::PathTooLong>(socket->reason()))
        return std::string(error.what()) +
               "; give the service a shorter XDG_RUNTIME_DIR (or XDG_STATE_HOME, where it has no runtime folder), " +
               thenRestart;
    return std::nullopt;
}

/// A cause that lasts ends with a status the unit leaves stopped; any other
/// is tried again, a few times a minute at most when systemd restarts it.
[[noreturn]] void failedToStart(const std::exception& error, bool underUnit) {
    if (auto cause = lastingCause(error)) endStart(std::string(DaemonStart::failurePrefix) + *cause, DaemonStart::refused);
    std::string line = std::string(DaemonStart::failurePrefix) + error.what();
    if (!underUnit) endStart(line, 1);
    line += "; it is started again in about " + std::to_string(DaemonStart::failureRest.count()) + " seconds";
    Log::plain(line);
    LogOutput::alsoOnStandardOutput(line);
    rest(DaemonStart::failureRest);
    ::_exit(1);
}

/// The lock file cannot be opened or locked: another user's or root's file,
/// or a folder in its place, stays so until the user removes it.
[[noreturn]] void lockFailed(const std::system_error& error, bool underUnit) {
    const int code = error.code().value();
    if (code == EACCES || code == EPERM || code == EISDIR || code == ELOOP || code == ENOTDIR)
        endStart(std::string(DaemonStart::failurePrefix) + error.what() + "; remove it, " + thenRestart,
                 DaemonStart::refused);
    failedToStart(error, underUnit);
}

/// Waits while a link on the way to the user's folders leads nowhere yet,
/// saying so once; its target may appear (a disk mounted after log-in).
void waitForFolders(const OrviaPaths::UserDirs& dirs) {
    bool said = false;
    while (const auto link = OrviaPaths::awaitedLink(dirs)) {
        if (!said) Log::info(DaemonStart::awaitingLine(*link));
        said = true;
        rest(DaemonStart::folderRetry);
    }
}

/// The copy that answers runs without supervision: it is ended in order (its
/// runs are kept for the next start, this one) so that the unit's copy runs
/// in its place. Whether it was; never for a copy that systemd runs.
bool tookOverUnsupervised(const OrviaPaths::UserDirs& dirs) {
    try {
        if (DaemonClient(dirs).status().supervised != false) return false;
        const auto pid = DetachedService::servingProcess(dirs);
        if (!pid) return false;
        DetachedService::stop(*pid, dirs);
        Log::info("took over from process " + std::to_string(*pid) + ", which ran outside systemd");
        return true;
    } catch (const std::exception& error) {
        Log::info(std::string("could not take over from the copy that runs outside systemd: ") + error.what());
        return false;
    }
}

} // namespace

int main(int argc, char**) {
    termination = TerminationSignals::block();

    const auto dirs = OrviaPaths::UserDirs::current();
    const bool underUnit = DaemonInstaller::runsUnderSystemd(dirs);
    // A start with arguments ends at once, whatever its folders.
    if (argc <= 1) waitForFolders(dirs);
    // Before any line: the log is judged, and nothing goes to a refused one.
    // It is not moved until this copy holds the lock.
    std::optional<std::string> logProblem;
    try {
        logProblem = LogOutput::writeToOwnFile(OrviaPaths::daemonLog(dirs));
    } catch (const std::exception& error) {
        if (argc <= 1) failedToStart(error, underUnit);
    }
    if (argc > 1) endStart(std::string(DaemonStart::failurePrefix) + "it takes no arguments", DaemonStart::wrongArguments);

    // systemd's own copy takes over from one started without it, once: a
    // copy the unit runs is left running.
    bool handedOver = false;
    const auto mayGoOn = [&] {
        if (!underUnit || handedOver) return false;
        handedOver = true;
        return tookOverUnsupervised(dirs);
    };
    // Found wherever it listens: a service started with another runtime
    // folder answers through the state folder's link.
    if (DaemonClient(dirs).isRunning() && !mayGoOn())
        endStart(std::string(DaemonStart::alreadyRunningLine), DaemonStart::alreadyRunning);
    // The lock lies with the state files, so two starts with different
    // runtime folders still meet at it. A holder that does not answer is
    // either starting, and answers soon, or ending (a restart), and lets go
    // soon: whichever comes first decides.
    std::unique_ptr<InstanceLock> lock;
    const auto acquire = [&] {
        try {
            return InstanceLock::acquire(
                OrviaPaths::instanceLock(dirs), handOverLimit, [&] { return DaemonClient(dirs).isRunning(); },
                TrustRule().lockJudge());
        } catch (const std::system_error& error) {
            lockFailed(error, underUnit);
        } catch (const std::exception& error) {
            failedToStart(error, underUnit);
        }
    };
    lock = acquire();
    if (!lock && mayGoOn()) lock = acquire();
    if (!lock) endStart(std::string(DaemonStart::alreadyRunningLine), DaemonStart::alreadyRunning);
    // Only the copy that runs moves its log: one that ended above would move
    // it away from the one running.
    LogOutput::rotateFromNowOn();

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
        // Another start may run while this one rests.
        lock.reset();
        failedToStart(error, underUnit);
    }
}
