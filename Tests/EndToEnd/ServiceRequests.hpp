#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "EndToEnd/ServiceUnderTest.hpp"
#include "OrviaCore/AgentEvent.hpp"
#include "OrviaCore/ApprovalTicket.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaKit/DaemonRequest.hpp"
#include "OrviaKit/DaemonResponse.hpp"

namespace orvia::testing {

inline std::string nowText() { return formatISODate(std::chrono::system_clock::now()); }

/// A hook request line with one event of the run.
inline std::string hookLine(const std::string& session, const std::string& kind, std::optional<pid_t> pid = std::nullopt,
                            const std::string& cwd = "/w/app") {
    std::string event = R"({"agent":"claude","cwd":")" + cwd + R"(","kind":")" + kind + R"(","sessionID":")" + session +
                        R"(","timestamp":")" + nowText() + "\"";
    if (pid) event += ",\"pid\":" + std::to_string(*pid);
    return R"({"hook":{"events":[)" + event + "}]}}";
}

/// The hook request of an agent asking for `ticket`, from the process `pid` when given.
inline std::string ticketLine(const ApprovalTicket& ticket, std::optional<pid_t> pid = std::nullopt) {
    AgentEvent event{.agent = ticket.run.agent,
                     .sessionID = ticket.run.session,
                     .kind = AgentEvent::Kind::permissionRequested,
                     .timestamp = std::chrono::system_clock::now(),
                     .cwd = ticket.cwd,
                     .pid = pid};
    return OrviaJSON::encode(toJSON(DaemonRequest(DaemonRequest::Hook{{event}, ticket})), false);
}

inline DaemonStatus status(const ServiceUnderTest& service) {
    auto response = OrviaJSON::decode<DaemonResponse>(service.request(R"({"status":{}})"));
    return std::get<DaemonResponse::Status>(response).status;
}

/// The status, or nothing when no status came back in time: for polls that
/// go on until a deadline, where a busy machine may leave one request
/// unanswered.
inline std::optional<DaemonStatus> statusIfAnswered(const ServiceUnderTest& service) {
    try {
        return status(service);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// The lines of the file channel's file.
inline std::vector<std::string> channelLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace orvia::testing
