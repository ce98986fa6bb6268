#include "OrviaKit/PhoneApprovalHold.hpp"

#include <algorithm>

#include "OrviaCore/PolicyTexts.hpp"

namespace orvia::PhoneApprovalHold {

namespace {

constexpr std::string_view kPrefix = "phone approval ";
constexpr std::string_view kSuffix = " pending";

} // namespace

std::string id(std::string_view ticketID) {
    return std::string(kPrefix).append(ticketID).append(kSuffix);
}

std::optional<std::string> ticketID(std::string_view holdID) {
    if (holdID.size() <= kPrefix.size() + kSuffix.size() || !holdID.starts_with(kPrefix) || !holdID.ends_with(kSuffix))
        return std::nullopt;
    const std::string_view ticket = holdID.substr(kPrefix.size(), holdID.size() - kPrefix.size() - kSuffix.size());
    if (ticket.find(' ') != std::string_view::npos) return std::nullopt;
    return std::string(ticket);
}

std::optional<std::string> description(std::string_view holdID, const std::vector<ApprovalTicket>& pending) {
    const auto ticket = ticketID(holdID);
    if (!ticket) return std::nullopt;
    const auto found =
        std::find_if(pending.begin(), pending.end(), [&](const ApprovalTicket& each) { return each.id == *ticket; });
    if (found == pending.end()) return "An agent " + std::string(waitingOnPhone);
    return PolicyTexts::displayName(found->run.agent, found->cwd) + " " + std::string(waitingOnPhone);
}

} // namespace orvia::PhoneApprovalHold
