#include "OrviaPlatform/DetachedService.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "OrviaFiles/InstanceLock.hpp"
#include "OrviaKit/DaemonClient.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaKit/UnixSocketIO.hpp"
#include "OrviaPlatform/Linux/DetachedProcess.hpp"
#include "OrviaPlatform/Linux/ProcStat.hpp"

namespace orvia::DetachedService {

namespace {

using Clock = std::chrono::steady_clock;

/// Polls `done` every 20 ms until it holds or `limit` passes.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        timespec pause{0, 20'000'000};
        while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    return true;
}

/// Gone, or a zombie waiting for its reaper: either way it holds nothing.
bool hasEnded(pid_t pid) {
    const auto stat = ProcStat::read(pid);
    return !stat || stat->state == 'Z' || stat->state == 'X';
}

/// The process serving `socket` when a live service answers there.
std::optional<pid_t> servingProcessAt(const std::string& socket) {
    const auto address = UnixSocketIO::socketAddress(socket);
    if (!address) return std::nullopt;
    FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0) return std::nullopt;
    UnixSocketIO::setTimeout(connection.get(), DaemonClient::pingTimeout);
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return std::nullopt;
    // The credentials of the process that listens, taken when it did.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) return std::nullopt;
    if (peer.uid != ::geteuid())
        throw std::runtime_error("the background service on " + socket + " belongs to uid " + std::to_string(peer.uid));
    // A ping on the same connection: only a live service counts.
    if (!UnixSocketIO::writeAll(connection.get(), R"({"ping":{}})" "\n")) return std::nullopt;
    const auto reply = UnixSocketIO::readLine(connection.get());
    if (!reply || reply->empty()) return std::nullopt;
    return peer.pid;
}

} // namespace

bool isRunning(const OrviaPaths::UserDirs& dirs) { return DaemonClient(dirs).isRunning(); }

std::optional<pid_t> servingProcess(const OrviaPaths::UserDirs& dirs) {
    // Where this tool's folders lead, else where the service's link does.
    if (auto pid = servingProcessAt(OrviaPaths::daemonSocketPath(dirs))) return pid;
    return servingProcessAt(OrviaPaths::daemonSocketLink(dirs));
}

void start(const std::filesystem::path& binary, const OrviaPaths::UserDirs& dirs) {
    // Its output goes nowhere: the service writes its log itself, once it
    // has judged the file.
    const DetachedProcess::Options options{.workingDirectory = "/", .environment = dirs.environment()};
    const pid_t pid = DetachedProcess::start(binary.string(), {}, options);
    bool ended = false;
    if (within(answerLimit, [&] { return isRunning(dirs) || (ended = hasEnded(pid)); }) && !ended) return;
    const auto log = OrviaPaths::daemonLog(dirs);
    if (!ended)
        throw std::runtime_error("the background service did not answer within " + std::to_string(answerLimit.count()) +
                                 " seconds; see " + log.string());
    // It ends at once, and rightly, when a copy started a moment earlier
    // holds the lock: that one answers soon.
    if (!within(std::chrono::seconds(5), [&] { return isRunning(dirs); })) {
        if (const auto why = DaemonStart::lastFailure(log)) throw std::runtime_error("the background service stopped as it started: " + *why);
        throw std::runtime_error("the background service stopped as it started; see " + log.string());
    }
}

void stop(const OrviaPaths::UserDirs& dirs) {
    if (const auto pid = servingProcess(dirs)) stop(*pid, dirs);
}

void stop(pid_t pid, const OrviaPaths::UserDirs& dirs) {
    ::kill(pid, SIGTERM);
    if (!within(stopLimit, [&] { return hasEnded(pid); })) {
        ::kill(pid, SIGKILL);
        if (!within(std::chrono::seconds(5), [&] { return hasEnded(pid); }))
            throw std::runtime_error("the background service (process " + std::to_string(pid) + ") did not stop");
    }
    // The process shows as ended once its first thread has; the others, and
    // with them the instance lock, go a moment later, longer on a busy
    // machine. A service started before that would find the lock held. A
    // service that answers meanwhile was started by someone else.
    const auto lock = OrviaPaths::instanceLock(dirs);
    within(stopLimit, [&] { return !InstanceLock::isHeld(lock) || isRunning(dirs); });
}

} // namespace orvia::DetachedService
