#include "OrviaDaemon/ServiceStart.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <variant>

#include "OrviaDaemon/Daemon.hpp"
#include "OrviaDaemon/Log.hpp"
#include "OrviaDaemon/LogOutput.hpp"
#include "OrviaDaemon/SystemServices.hpp"
#include "OrviaFiles/FileRemedy.hpp"
#include "OrviaKit/DaemonClient.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaKit/SocketError.hpp"
#include "OrviaKit/TerminationSignals.hpp"
#include "OrviaKit/TrustRule.hpp"
#include "OrviaKit/UntrustedFileError.hpp"
#include "OrviaPlatform/DaemonInstaller.hpp"
#include "OrviaPlatform/DetachedService.hpp"
#include "OrviaPlatform/Linux/ProcessHandle.hpp"

namespace orvia {

namespace {

/// What the user runs once the cause is mended.
const std::string thenRestart(DaemonStart::thenRestart);

/// A lock or socket the start cannot use for a cause that stays until the
/// user acts: another user's or root's file, something else in its place, a
/// read-only disk.
bool lasts(const std::filesystem::path& file, int code) {
    return code == EACCES || code == EPERM || code == EISDIR || code == ELOOP || code == EROFS ||
           (code == ENOTDIR && FileRemedy::nonFolderAbove(file)) || (code == ENOENT && FileRemedy::readOnlyPlace(file));
}

/// A unit starts with a soft limit of 1,024 open files, for programs that
/// still use select(); this one does not, and its clients must never take
/// what its own work needs. The hard limit is as far as it may go.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

ServiceStart::ServiceStart()
    : termination_(TerminationSignals::block()), dirs_(OrviaPaths::UserDirs::current()),
      underUnit_(DaemonInstaller::runsUnderSystemd(dirs_)) {}

void ServiceStart::run(bool withArguments) {
    raiseOpenFileLimit();
    // A start with arguments ends at once, whatever its folders.
    if (!withArguments) waitForFolders();
    // Before any line: the log is judged, and nothing goes to a refused one.
    // It is not moved until this copy holds the lock.
    std::optional<std::string> logProblem;
    try {
        logProblem = LogOutput::writeToOwnFile(OrviaPaths::daemonLog(dirs_));
    } catch (const std::exception& error) {
        if (!withArguments) failedToStart(error);
    }
    if (withArguments)
        endStart(std::string(DaemonStart::failurePrefix) + "it takes no arguments", DaemonStart::wrongArguments);
    auto lock = takeLock();
    // Only the copy that runs moves its log: one that ended above would move
    // it away from the one running.
    LogOutput::rotateFromNowOn();
    serve(std::move(lock), std::move(logProblem));
}

void ServiceStart::rest(std::chrono::seconds time) const {
    timespec left{static_cast<time_t>(time.count()), 0};
    const auto until = std::chrono::steady_clock::now() + time;
    while (true) {
        if (::sigtimedwait(&termination_, nullptr, &left) > 0) ::_exit(0);
        const auto remaining = until - std::chrono::steady_clock::now();
        if (remaining <= std::chrono::steady_clock::duration::zero()) return;
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
        left = {static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
    }
}

void ServiceStart::waitForFolders() const {
    bool said = false;
    while (const auto link = OrviaPaths::awaitedLink(dirs_)) {
        if (!said) Log::info(DaemonStart::awaitingLine(*link));
        said = true;
        rest(DaemonStart::folderRetry);
    }
}

std::unique_ptr<InstanceLock> ServiceStart::takeLock() {
    // systemd's own copy takes over from one started without it; a copy the
    // unit runs is left running. Found wherever it listens: a service started
    // with another runtime folder answers through the state folder's link.
    const bool tookOver = underUnit_ && endUnsupervisedCopy();
    if (DaemonClient(dirs_).isRunning())
        endStart(std::string(DaemonStart::alreadyRunningLine), DaemonStart::alreadyRunning);
    auto lock = acquireLock();
    // The holder was starting when this copy looked, and listens now.
    if (!lock && underUnit_ && !tookOver && endUnsupervisedCopy()) lock = acquireLock();
    if (!lock) endStart(std::string(DaemonStart::alreadyRunningLine), DaemonStart::alreadyRunning);
    return lock;
}

std::unique_ptr<InstanceLock> ServiceStart::acquireLock() const {
    // The lock lies with the state files, so two starts with different
    // runtime folders still meet at it. A holder that does not answer is
    // either starting, and answers soon, or ending (a restart), and lets go
    // soon: whichever comes first decides.
    try {
        return InstanceLock::acquire(
            OrviaPaths::instanceLock(dirs_), handOverLimit, [&] { return DaemonClient(dirs_).isRunning(); },
            TrustRule().lockJudge());
    } catch (const std::system_error& error) {
        lockFailed(error);
    } catch (const std::exception& error) {
        failedToStart(error);
    }
}

bool ServiceStart::endUnsupervisedCopy() const {
    try {
        const auto pid = DetachedService::listeningProcess(dirs_);
        if (!pid) return false;
        // Held before it is judged: every signal reaches this process or none.
        const auto process = ProcessHandle::open(*pid);
        if (!process || !runsOutsideSystemd(*pid)) return false;
        DetachedService::end(*process, dirs_, takeOverLimit);
        Log::info("took over from process " + std::to_string(*pid) + ", which ran outside systemd");
        return true;
    } catch (const std::exception& error) {
        Log::info(std::string("could not take over from the copy that runs outside systemd: ") + error.what());
        return false;
    }
}

bool ServiceStart::runsOutsideSystemd(pid_t pid) const {
    const auto reply = DaemonClient(dirs_).trySend(DaemonRequest::Status{}, std::chrono::duration<double>(statusLimit).count());
    if (reply) {
        const auto* status = std::get_if<DaemonResponse::Status>(&*reply);
        return status && status->status.supervised == false;
    }
    // Silent: stopped or hung. Its socket named it; it is this user's.
    return DetachedService::runsServiceProgram(pid) && !DaemonInstaller::runsUnderSystemd(pid, dirs_);
}

void ServiceStart::serve(std::unique_ptr<InstanceLock> lock, std::optional<std::string> logProblem) {
    warmUpRuntime();
    try {
        auto services = systemDaemonServices();
        socket_ = services.locations.socket;
        services.logProblem = std::move(logProblem);
        auto daemon = Daemon::make(std::move(services));
        daemon->start();
        DaemonStart::clearFailure(dirs_);
        while (true) {
            int signal = 0;
            if (::sigwait(&termination_, &signal) == 0) daemon->requestShutdown(0);
        }
    } catch (const std::exception& error) {
        // Another start may run while this one rests.
        lock.reset();
        failedToStart(error);
    }
}

void ServiceStart::endStart(const std::string& line, int status) const {
    Log::plain(line);
    LogOutput::alsoOnStandardOutput(line);
    ::_exit(status);
}

void ServiceStart::fail(const std::string& cause, int status, const std::optional<DaemonStart::FailedFile>& at) const {
    const std::string line = std::string(DaemonStart::failurePrefix) + cause;
    DaemonStart::recordFailure(dirs_, line, TrustRule(), at);
    endStart(line, status);
}

std::optional<ServiceStart::LastingCause> ServiceStart::lastingCause(const std::exception& error,
                                                                     const std::string& socket) {
    if (dynamic_cast<const UntrustedFileError*>(&error) || dynamic_cast<const OrviaPaths::UntrustedFolderError*>(&error))
        return LastingCause{error.what()};
    const auto* failure = dynamic_cast<const SocketError*>(&error);
    if (!failure) return std::nullopt;
    if (std::holds_alternative<SocketError::Untrusted>(failure->reason())) return LastingCause{error.what()};
    if (std::holds_alternative<SocketError::PathTooLong>(failure->reason()))
        return LastingCause{std::string(error.what()) +
                            "; give the service a shorter XDG_RUNTIME_DIR (or XDG_STATE_HOME, where it has no runtime "
                            "folder)" + thenRestart};
    // A file where the socket's folder should be, or a read-only runtime
    // folder, stays until the user acts.
    const auto* call = std::get_if<SocketError::System>(&failure->reason());
    if (!call || socket.empty() || !lasts(socket, call->code)) return std::nullopt;
    const DaemonStart::FailedFile at{socket, call->code};
    return LastingCause{DaemonStart::fileFailure(at), at};
}

void ServiceStart::failedToStart(const std::exception& error) const {
    if (auto cause = lastingCause(error, socket_)) fail(cause->text, DaemonStart::refused, cause->at);
    if (!underUnit_) fail(error.what(), 1);
    const std::string line = std::string(DaemonStart::failurePrefix) + error.what() + "; it is started again in about " +
                             std::to_string(DaemonStart::failureRest.count()) + " seconds";
    DaemonStart::recordFailure(dirs_, line);
    Log::plain(line);
    LogOutput::alsoOnStandardOutput(line);
    rest(DaemonStart::failureRest);
    ::_exit(1);
}

void ServiceStart::lockFailed(const std::system_error& error) const {
    // Another user's or root's file, something else in its place or a
    // read-only disk stays so until the user acts.
    const DaemonStart::FailedFile at{OrviaPaths::instanceLock(dirs_), error.code().value()};
    if (lasts(at.file, at.code)) fail(DaemonStart::fileFailure(at), DaemonStart::refused, at);
    failedToStart(error);
}

} // namespace orvia
