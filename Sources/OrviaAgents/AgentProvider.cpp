#include "OrviaAgents/AgentProvider.hpp"

#include <algorithm>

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

bool AgentProvider::isSessionID(std::string_view session) const {
    constexpr std::size_t longest = 128;
    if (session.empty() || session.size() > longest || session.front() == '-') return false;
    return std::all_of(session.begin(), session.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
}

std::optional<std::string> AgentProvider::resumeCommand(const std::string& session, const std::optional<std::string>& cwd) const {
    if (!isSessionID(session)) return std::nullopt;
    return resumeCommandLine(resumeWords(), session, cwd);
}

std::string resumeCommandLine(std::string_view programWords, std::string_view session, const std::optional<std::string>& cwd) {
    std::string command;
    // "--" ends cd's options, so a folder named like one ("-P") is a folder;
    // after it "-" alone still means the previous folder, so it goes as "./-".
    if (cwd) command = "cd -- " + shellQuote(*cwd == "-" ? "./-" : *cwd) + " && ";
    command += programWords;
    command += shellQuote(session);
    return command;
}

} // namespace orvia
