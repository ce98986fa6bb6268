#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "OrviaCore/ApprovalTicket.hpp"
#include "OrviaCore/RemoteReply.hpp"
#include "OrviaRemote/RemoteChannel.hpp"

/// Which layout of a question each channel carries: the service builds the
/// layouts, and the channel only says which it shows whole with every button.
namespace orvia::PhoneQuestions {

/// Question `index` of the ticket as `channel` carries it: shown whole, every
/// option a button, Done for a multi-select, then "At the computer" and
/// "Other" as room allows. Nothing when the channel cannot carry it so, or
/// its options read alike.
std::optional<RemoteReply> carried(const RemoteChannel& channel, const ApprovalTicket& ticket, int64_t index,
                                   const std::set<int64_t>& selected);

/// Whether `channel` carries every question of the ticket so, and the agent
/// can tell their answers apart.
bool completes(const RemoteChannel& channel, const ApprovalTicket& ticket);

} // namespace orvia::PhoneQuestions
