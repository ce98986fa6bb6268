#include "OrviaPlatform/DetachedService.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "OrviaFiles/InstanceLock.hpp"
#include "OrviaKit/DaemonClient.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaKit/UnixSocketIO.hpp"
#include "OrviaPlatform/Linux/DetachedProcess.hpp"
#include "OrviaPlatform/Linux/ProcStat.hpp"
#include "OrviaPlatform/Linux/ProcessHandle.hpp"
#include "OrviaPlatform/ProcessInfoReader.hpp"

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

/// A connection to what listens at `socket`, with the pid the kernel
/// recorded when it began to listen; nothing when none listens there.
/// Throws when another user's process listens.
std::optional<std::pair<FileDescriptor, pid_t>> connectToListener(const std::string& socket) {
    const auto address = UnixSocketIO::socketAddress(socket);
    if (!address) return std::nullopt;
    FileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0) return std::nullopt;
    UnixSocketIO::setTimeout(connection.get(), DaemonClient::pingTimeout);
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return std::nullopt;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) return std::nullopt;
    if (peer.uid != ::geteuid())
        throw std::runtime_error("the background service on " + socket + " belongs to uid " + std::to_string(peer.uid));
    return std::pair{std::move(connection), peer.pid};
}

/// The process serving `socket` when a live service answers there.
std::optional<pid_t> servingProcessAt(const std::string& socket) {
    auto listener = connectToListener(socket);
    if (!listener) return std::nullopt;
    // A ping on the same connection: only a live service counts.
    const int connection = listener->first.get();
    if (!UnixSocketIO::writeAll(connection, R"({"ping":{}})" "\n")) return std::nullopt;
    const auto reply = UnixSocketIO::readLine(connection);
    if (!reply || reply->empty()) return std::nullopt;
    return listener->second;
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
    // What an earlier start recorded is over: a failure of this one records its own.
    DaemonStart::clearFailure(dirs);
    const pid_t pid = DetachedProcess::start(binary.string(), {}, options);
    bool ended = false;
    if (within(answerLimit, [&] { return isRunning(dirs) || (ended = hasEnded(pid)); }) && !ended) return;
    const auto log = OrviaPaths::daemonLog(dirs);
    if (!ended)
        throw std::runtime_error("the background service did not answer within " + std::to_string(answerLimit.count()) +
                                 " seconds; see " + log.string());
    // A start that failed recorded why: nothing else is waited for.
    if (const auto why = DaemonStart::recordedFailure(dirs))
        throw std::runtime_error("the background service stopped as it started: " + *why);
    // It ends at once, and rightly, when a copy started a moment earlier
    // holds the lock: that one answers soon.
    if (!within(std::chrono::seconds(5), [&] { return isRunning(dirs); }))
        throw std::runtime_error("the background service stopped as it started; see " + log.string());
}

void stop(const OrviaPaths::UserDirs& dirs) {
    if (const auto pid = servingProcess(dirs)) stop(*pid, dirs);
}

std::optional<pid_t> listeningProcess(const OrviaPaths::UserDirs& dirs) {
    for (const auto& socket : {OrviaPaths::daemonSocketPath(dirs), OrviaPaths::daemonSocketLink(dirs)})
        if (auto listener = connectToListener(socket)) return listener->second;
    return std::nullopt;
}

bool runsServiceProgram(pid_t pid, const std::filesystem::path& root) {
    // Also a program replaced on disk while it runs (an update, a rebuild).
    const auto executable = ProcessInfoReader::path(pid, root);
    return executable && std::filesystem::path(*executable).filename() == serviceProgram;
}

void stop(pid_t pid, const OrviaPaths::UserDirs& dirs) {
    if (const auto process = ProcessHandle::open(pid)) end(*process, dirs);
}

void end(const ProcessHandle& process, const OrviaPaths::UserDirs& dirs, std::chrono::seconds termLimit) {
    process.signal(SIGTERM);
    if (!process.waitForEnd(termLimit)) {
        process.signal(SIGKILL);
        if (!process.waitForEnd(std::chrono::seconds(5)))
            throw std::runtime_error("the background service (process " + std::to_string(process.pid()) + ") did not stop");
    }
    // The process shows as ended once its first thread has; the others, and
    // with them the instance lock, go a moment later, longer on a busy
    // machine. A service started before that would find the lock held. A
    // service that answers meanwhile was started by someone else.
    const auto lock = OrviaPaths::instanceLock(dirs);
    within(stopLimit, [&] { return !InstanceLock::isHeld(lock) || isRunning(dirs); });
}

} // namespace orvia::DetachedService
