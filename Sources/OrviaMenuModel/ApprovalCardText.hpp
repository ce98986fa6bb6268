#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "OrviaCore/ApprovalTicket.hpp"

namespace orvia {

/// The texts of a request's card in the menu. The agent's pieces (tool name,
/// folder, call) are written out as the phone writes them, so none of them
/// can start a line of its own or hide or reorder a part of it.
namespace ApprovalCardText {

/// "Claude Code wants to use Bash".
std::string headline(const ApprovalTicket& ticket);
/// The project folder's name; nothing when the request names no folder.
std::optional<std::string> folder(const ApprovalTicket& ticket);
/// The folder's whole path, for its tooltip; nothing without a folder.
std::optional<std::string> folderPath(const ApprovalTicket& ticket);
/// The call as the phone shows it, a line a field, the agent's own words
/// last; "" when the request names nothing but its tool.
std::string call(const ApprovalTicket& ticket);
/// Below the call: that the phone has it too, or, for a request that does
/// not carry its whole call, that it is not allowed here.
std::string note(const ApprovalTicket& ticket);

/// Opens a call too long for the card.
inline constexpr std::string_view showWholeCall = "Show the whole call";
/// Allow's tooltip while some of the request has not been on view.
inline constexpr std::string_view allowAfterReading = "Read the whole call to allow it";

} // namespace ApprovalCardText

} // namespace orvia
