#include "OrviaAgents/AgentProvider.hpp"

#include "OrviaAgents/ShellQuote.hpp"

namespace orvia {

bool AgentProvider::isSharedProcess(const std::vector<std::string>&) const {
    return false;
}

std::optional<ApprovalTicket> AgentProvider::approvalRequest(const HookInput&, const std::vector<AgentEvent>&) const {
    return std::nullopt;
}

HookOutput AgentProvider::approvalOutput(ApprovalDecision, const std::optional<std::string>&) const {
    return HookOutput::passThrough();
}

HookOutput AgentProvider::answersOutput(const std::map<std::string, std::string>&, const HookInput&) const {
    return HookOutput::passThrough();
}

std::string resumeCommandLine(std::string_view programWords, std::string_view session, const std::optional<std::string>& cwd) {
    std::string command;
    if (cwd) command = "cd " + shellQuote(*cwd) + " && ";
    command += programWords;
    command += shellQuote(session);
    return command;
}

} // namespace orvia
