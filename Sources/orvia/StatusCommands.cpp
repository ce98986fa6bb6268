#include "orvia/StatusCommands.hpp"

#include <malloc.h>

#include <cerrno>
#include <optional>

#include "OrviaKit/DaemonClient.hpp"
#include "OrviaKit/DaemonStart.hpp"
#include "OrviaKit/OrviaPaths.hpp"
#include "OrviaKit/SocketError.hpp"
#include "orvia/Console.hpp"
#include "orvia/Usage.hpp"

namespace orvia::StatusCommands {

namespace {

constexpr double reportTimeout = 5;
constexpr int maxReportHours = 720;
/// The most the C library lets come from the heap rather than a mapping of its own.
constexpr int largestHeapBlock = 32 << 20;

/// What the log says of the service's last start, when it did not succeed;
/// a folder not there yet, which the service waits for; a state folder the
/// rule refuses, which the service refuses too.
std::optional<std::string> lastStartFailure() {
    if (auto link = OrviaPaths::awaitedLink()) return DaemonStart::awaitingLine(*link);
    if (auto refused = OrviaPaths::refusedFolder()) return refused;
    return DaemonStart::lastFailure(OrviaPaths::daemonLogPath());
}

/// Says why the service could not be asked; returns the exit status.
int failed(const std::exception& error) {
    const auto* socket = dynamic_cast<const SocketError*>(&error);
    const auto* system = socket ? std::get_if<SocketError::System>(&socket->reason()) : nullptr;
    // A backlog that stays full, or a folder that is not the user's, is no
    // service of theirs either.
    const bool untrusted = socket && std::holds_alternative<SocketError::Untrusted>(socket->reason());
    if (untrusted || (system && (system->code == ENOENT || system->code == ECONNREFUSED || system->code == EAGAIN)))
        Console::error("orvia: the background service is not running (`orvia daemon install` starts it)\n");
    else
        Console::error(std::string("orvia: the background service did not answer: ") + error.what() + "\n");
    if (auto why = lastStartFailure()) Console::error("orvia: its last start: " + *why + "\n");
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
