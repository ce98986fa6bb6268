#include "OrviaMenuModel/ApprovalCardText.hpp"

#include "OrviaCore/JoinedText.hpp"
#include "OrviaMenuModel/AgentNames.hpp"

namespace orvia {

std::string ApprovalCardText::headline(const ApprovalTicket& ticket) {
    return AgentNames::display(ticket.run.agent) + " wants to use " + ticket.toolName;
}

std::string ApprovalCardText::call(const ApprovalTicket& ticket) {
    return joined(ticket.callLines(), "\n");
}

std::string ApprovalCardText::note(const ApprovalTicket& ticket) {
    if (ticket.showsCallWhole()) return "Also sent to your phone";
    return "This request does not carry its whole call: answer it where the agent runs, or deny it here";
}

} // namespace orvia
