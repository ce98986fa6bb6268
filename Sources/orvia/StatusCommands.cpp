#include "orvia/StatusCommands.hpp"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "OrviaCore/UnicodeText.hpp"
#include "OrviaKit/ClientError.hpp"
#include "OrviaKit/DaemonClient.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/SocketError.hpp"
#include "OrviaKit/UnixSocketIO.hpp"
#include "OrviaPlatform/DaemonInstaller.hpp"
#include "OrviaPlatform/ServiceProcess.hpp"
#include "orvia/Console.hpp"
#include "orvia/Usage.hpp"

namespace orvia::StatusCommands {

namespace {

constexpr double reportTimeout = 5;
constexpr int maxReportHours = 720;
/// The most the C library lets come from the heap rather than a mapping of its own.
constexpr int largestHeapBlock = 32 << 20;
/// What the user runs once a cause is mended.
constexpr const char* thenRestart = "then run `orvia daemon restart`";

/// A folder the service needs that it cannot have now, with what to run: a
/// runtime path that is no folder (its socket's place), a state folder it
/// cannot write to.
std::optional<std::string> unusableFolder(const OrviaPaths::UserDirs& dirs) {
    struct stat info {};
    const auto runtime = dirs.runtimeDir / "orvia";
    if (!dirs.runtimeDir.empty() && ::lstat(runtime.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        return runtime.string() + " is not a folder, and the service's socket belongs in it; run `rm " + runtime.string() +
               "`, " + thenRestart;
    for (const auto& folder : {dirs.stateHome / "orvia", dirs.stateHome}) {
        if (::lstat(folder.c_str(), &info) != 0) continue;
        if (::access(folder.c_str(), W_OK) == 0) return std::nullopt;
        const int code = errno;
        const std::string cannot = "the service cannot write to " + folder.string() + ": " +
                                   std::error_code(code, std::generic_category()).message();
        if (code == EROFS) return cannot + "; make its disk writable, " + thenRestart;
        return cannot + "; run `chmod u+rwx " + folder.string() + "`, " + thenRestart;
    }
    return std::nullopt;
}

/// Why no service answers, after "orvia: ": what keeps it from starting now,
/// or what its last start said; nothing when nothing says. A start waiting
/// for a folder is told only while a service process really waits.
std::optional<std::string> whyNotRunning() {
    const auto dirs = OrviaPaths::UserDirs::current();
    if (auto link = OrviaPaths::awaitedLink(dirs)) {
        if (ServiceProcess::withFolders(dirs)) return "its last start: " + DaemonStart::awaitingLine(*link);
        std::error_code error;
        const auto target = std::filesystem::read_symlink(*link, error);
        return "it cannot start until " + link->string() + " leads to a folder" +
               (error ? std::string() : " (it leads to " + target.string() + ", which is not there)");
    }
    if (auto problem = DaemonInstaller::programProblem({.dirs = dirs})) return *problem;
    if (auto refused = OrviaPaths::refusedFolder(dirs)) return "its last start: " + *refused;
    if (auto unusable = unusableFolder(dirs)) return "it cannot start: " + *unusable;
    if (auto recorded = DaemonStart::recordedFailure(dirs)) return "its last start: " + *recorded;
    // A record not believed (its cause mended) is not quoted from the log either.
    if (DaemonStart::failureRecorded(dirs)) return std::nullopt;
    if (auto logged = DaemonStart::lastFailure(OrviaPaths::daemonLogPath(dirs))) return "its last start: " + *logged;
    return std::nullopt;
}

/// Says why the service could not be asked; returns the exit status.
int failed(const std::exception& error) {
    // The service answered, with an error of its own (it is busy).
    if (const auto* client = dynamic_cast<const ClientError*>(&error);
        client && std::holds_alternative<ClientError::Remote>(client->reason())) {
        Console::error("orvia: " + UnicodeText::controlsEscaped(client->description()) + "\n");
        return 1;
    }
    const auto* socket = dynamic_cast<const SocketError*>(&error);
    const auto* system = socket ? std::get_if<SocketError::System>(&socket->reason()) : nullptr;
    // A backlog that stays full, or a folder that is not the user's, is no
    // service of theirs either.
    const bool untrusted = socket && std::holds_alternative<SocketError::Untrusted>(socket->reason());
    const auto why = whyNotRunning();
    if (const auto* tooLong = socket ? std::get_if<SocketError::PathTooLong>(&socket->reason()) : nullptr)
        // Nothing was asked: no service can listen there.
        Console::error("orvia: the background service cannot be reached: its socket path " +
                       UnicodeText::controlsEscaped(tooLong->path) + " is too long for the system (at most " +
                       std::to_string(UnixSocketIO::maxPathBytes) +
                       " bytes); give it a shorter XDG_RUNTIME_DIR (or XDG_STATE_HOME, where it has no runtime folder)\n");
    else if (untrusted || (system && (system->code == ENOENT || system->code == ENOTDIR || system->code == ECONNREFUSED ||
                               system->code == EAGAIN)))
        // With a cause known, what to run comes with it.
        Console::error(why ? "orvia: the background service is not running\n"
                           : "orvia: the background service is not running (`orvia daemon install` starts it)\n");
    else
        Console::error(std::string("orvia: the background service did not answer: ") + error.what() + "\n");
    if (why) Console::error("orvia: " + UnicodeText::controlsEscaped(*why) + "\n");
    return 1;
}

std::optional<int> parseHours(const std::string& text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    int hours = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        hours = hours * 10 + (c - '0');
    }
    if (hours < 1 || hours > maxReportHours) return std::nullopt;
    return hours;
}

} // namespace

int status() {
    try {
        Console::lines(DaemonClient().status().textLines());
        return 0;
    } catch (const std::exception& error) {
        return failed(error);
    }
}

int report(const std::vector<std::string>& arguments, Date now) {
    if (arguments.size() > 1) return Usage::wrongArguments("wrong arguments for report");
    int hours = defaultReportHours;
    if (!arguments.empty()) {
        auto parsed = parseHours(arguments[0]);
        if (!parsed) return Usage::wrongArguments("report takes a number of hours from 1 to 720");
        hours = *parsed;
    }
    // A month's report passes through large buffers, grown and freed in turn:
    // taken from the heap, the memory one frees is used again by the next,
    // where each would otherwise be a fresh mapping whose every page faults in.
    ::mallopt(M_MMAP_THRESHOLD, largestHeapBlock);
    try {
        auto response = DaemonClient().send(DaemonRequest::Report{addingSeconds(now, -3600.0 * hours)}, reportTimeout);
        if (auto* report = std::get_if<DaemonResponse::Report>(&response)) {
            Console::lines(report->report.textLines());
            return 0;
        }
        if (auto* error = std::get_if<DaemonResponse::Error>(&response)) {
            Console::error("orvia: " + error->message + "\n");
            return 1;
        }
        Console::error("orvia: unexpected reply from the background service\n");
        return 1;
    } catch (const std::exception& error) {
        return failed(error);
    }
}

} // namespace orvia::StatusCommands
