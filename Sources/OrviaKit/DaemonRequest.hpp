#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "OrviaCore/AgentEvent.hpp"
#include "OrviaCore/ApprovalTicket.hpp"
#include "OrviaCore/ISODate.hpp"
#include "OrviaCore/OrviaJSON.hpp"
#include "OrviaCore/UserCommand.hpp"
#include "OrviaKit/OrviaConfig.hpp"

namespace orvia {

/// The cases of `DaemonRequest`; name them as `DaemonRequest::Hook` and so on.
namespace DaemonRequestCase {

/// "ping": is a service there? Answered with ok.
struct Ping {
    bool operator==(const Ping&) const = default;
};

/// "hook": the events of one hook invocation, and the ticket of a permission
/// request or question when there is one.
struct Hook {
    std::vector<AgentEvent> events;
    std::optional<ApprovalTicket> approval{};
    bool operator==(const Hook&) const = default;
};

/// "status": the service's status record.
struct Status {
    bool operator==(const Status&) const = default;
};

/// "command": a command from the menu.
struct Command {
    UserCommand command;
    bool operator==(const Command&) const = default;
};

/// "remoteCommand": a phone command's text, answered with the phone's reply as plain text.
struct RemoteCommand {
    std::string text;
    bool operator==(const RemoteCommand&) const = default;
};

/// "getConfig".
struct GetConfig {
    bool operator==(const GetConfig&) const = default;
};

/// "setConfig": the new configuration, saved and applied.
struct SetConfig {
    OrviaConfig config;
    bool operator==(const SetConfig&) const = default;
};

/// "report": what happened from `since` until now.
struct Report {
    Date since;
    bool operator==(const Report&) const = default;
};

/// "testNotification".
struct TestNotification {
    bool operator==(const TestNotification&) const = default;
};

} // namespace DaemonRequestCase

/// A request to the service, one line of compact JSON per connection.
struct DaemonRequest
    : std::variant<DaemonRequestCase::Ping, DaemonRequestCase::Hook, DaemonRequestCase::Status,
                   DaemonRequestCase::Command, DaemonRequestCase::RemoteCommand, DaemonRequestCase::GetConfig,
                   DaemonRequestCase::SetConfig, DaemonRequestCase::Report, DaemonRequestCase::TestNotification> {
    using Ping = DaemonRequestCase::Ping;
    using Hook = DaemonRequestCase::Hook;
    using Status = DaemonRequestCase::Status;
    using Command = DaemonRequestCase::Command;
    using RemoteCommand = DaemonRequestCase::RemoteCommand;
    using GetConfig = DaemonRequestCase::GetConfig;
    using SetConfig = DaemonRequestCase::SetConfig;
    using Report = DaemonRequestCase::Report;
    using TestNotification = DaemonRequestCase::TestNotification;

    using variant::variant;

    bool operator==(const DaemonRequest&) const = default;
};

/// {"caseName": {payload}}: unlabelled payloads under "_0", labelled ones
/// under their labels; "approval" of a hook is left out when absent.
template <>
struct JSONCoder<DaemonRequest> {
    static Json encode(const DaemonRequest& request);
    static DaemonRequest decode(const Json& value);
};

} // namespace orvia
