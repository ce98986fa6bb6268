#include "OrviaKit/DaemonRequest.hpp"

namespace orvia {

namespace {

struct EncodeDaemonRequest {
    Json operator()(const DaemonRequest::Ping&) const { return OrviaJSON::taggedCase("ping"); }
    Json operator()(const DaemonRequest::Hook& c) const {
        return OrviaJSON::taggedCase("hook", JSONWriter().add("events", c.events).add("approval", c.approval).json());
    }
    Json operator()(const DaemonRequest::Status&) const { return OrviaJSON::taggedCase("status"); }
    Json operator()(const DaemonRequest::Command& c) const {
        return OrviaJSON::taggedCase("command", JSONWriter().add("_0", c.command).json());
    }
    Json operator()(const DaemonRequest::RemoteCommand& c) const {
        return OrviaJSON::taggedCase("remoteCommand", JSONWriter().add("_0", c.text).json());
    }
    Json operator()(const DaemonRequest::GetConfig&) const { return OrviaJSON::taggedCase("getConfig"); }
    Json operator()(const DaemonRequest::SetConfig& c) const {
        return OrviaJSON::taggedCase("setConfig", JSONWriter().add("_0", c.config).json());
    }
    Json operator()(const DaemonRequest::Report& c) const {
        return OrviaJSON::taggedCase("report", JSONWriter().add("since", c.since).json());
    }
    Json operator()(const DaemonRequest::TestNotification&) const { return OrviaJSON::taggedCase("testNotification"); }
};

} // namespace

Json JSONCoder<DaemonRequest>::encode(const DaemonRequest& request) {
    return std::visit(EncodeDaemonRequest{}, request);
}

DaemonRequest JSONCoder<DaemonRequest>::decode(const Json& value) {
    auto [name, payload] = OrviaJSON::readTaggedCase(value, {"ping", "hook", "status", "command", "remoteCommand",
                                                             "getConfig", "setConfig", "report", "testNotification"});
    if (name == "ping") return DaemonRequest::Ping{};
    if (name == "hook")
        return DaemonRequest::Hook{payload.required<std::vector<AgentEvent>>("events"),
                                   payload.optional<ApprovalTicket>("approval")};
    if (name == "status") return DaemonRequest::Status{};
    if (name == "command") return DaemonRequest::Command{payload.required<UserCommand>("_0")};
    if (name == "remoteCommand") return DaemonRequest::RemoteCommand{payload.required<std::string>("_0")};
    if (name == "getConfig") return DaemonRequest::GetConfig{};
    if (name == "setConfig") return DaemonRequest::SetConfig{payload.required<OrviaConfig>("_0")};
    if (name == "report") return DaemonRequest::Report{payload.required<Date>("since")};
    return DaemonRequest::TestNotification{};
}

} // namespace orvia
