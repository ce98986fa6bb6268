#include "OrviaMenuModel/ApprovalCardText.hpp"

#include "OrviaCore/JoinedText.hpp"
#include "OrviaCore/LastPathComponent.hpp"
#include "OrviaCore/UnicodeText.hpp"
#include "OrviaMenuModel/AgentNames.hpp"

namespace orvia {

std::string ApprovalCardText::headline(const ApprovalTicket& ticket) {
    return UnicodeText::controlsEscaped(AgentNames::display(ticket.run.agent)) + " wants to use " +
           UnicodeText::controlsEscaped(ticket.toolName);
}

std::optional<std::string> ApprovalCardText::folder(const ApprovalTicket& ticket) {
    if (!ticket.cwd) return std::nullopt;
    return UnicodeText::controlsEscaped(lastPathComponent(*ticket.cwd));
}

std::optional<std::string> ApprovalCardText::folderPath(const ApprovalTicket& ticket) {
    if (!ticket.cwd) return std::nullopt;
    return UnicodeText::controlsEscaped(*ticket.cwd);
}

std::string ApprovalCardText::call(const ApprovalTicket& ticket) {
    std::vector<std::string> lines;
    for (const auto& line : ticket.callLines()) lines.push_back(UnicodeText::controlsEscaped(line));
    return joined(lines, "\n");
}

std::string ApprovalCardText::note(const ApprovalTicket& ticket) {
    if (ticket.showsCallWhole()) return "Also sent to your phone";
    return "This request does not carry its whole call: answer it where the agent runs, or deny it here";
}

} // namespace orvia
