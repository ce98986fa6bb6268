#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrviaCore/ApprovalTicket.hpp"

namespace orvia {

/// The engine hold that keeps the machine awake while a permission request
/// or question waits for an answer from the phone. Its id is for the program
/// only; people read `description`.
namespace PhoneApprovalHold {

/// What `description` says the agent does, after its name and a space.
inline constexpr std::string_view waitingOnPhone = "waiting for your answer on the phone";

/// "phone approval <ticket id> pending".
std::string id(std::string_view ticketID);

/// The ticket id inside such a hold id; none for any other text.
std::optional<std::string> ticketID(std::string_view holdID);

/// "Claude (proj) waiting for your answer on the phone" for the ticket of
/// `holdID` among `pending`; none when `holdID` is no phone approval hold.
/// A hold whose ticket is not (or no longer) pending names no agent.
std::optional<std::string> description(std::string_view holdID, const std::vector<ApprovalTicket>& pending);

} // namespace PhoneApprovalHold

} // namespace orvia
