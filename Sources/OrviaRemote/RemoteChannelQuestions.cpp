#include "OrviaKit/RemoteReplies.hpp"
#include "OrviaRemote/RemoteChannel.hpp"

namespace orvia {

std::optional<RemoteReply> RemoteChannel::question(const ApprovalTicket& ticket, int64_t index,
                                                   const std::set<int64_t>& selected) const {
    if (!ticket.questions || index < 0 || static_cast<std::size_t>(index) >= ticket.questions->size()) return std::nullopt;
    if (!RemoteReplies::optionsTellApart((*ticket.questions)[static_cast<std::size_t>(index)])) return std::nullopt;
    // What gives way first when buttons are few: "Other", then "At the computer".
    for (const RemoteReplies::QuestionExtras extras : {RemoteReplies::QuestionExtras{true, true},
                                                       RemoteReplies::QuestionExtras{false, true},
                                                       RemoteReplies::QuestionExtras{false, false}}) {
        auto reply = RemoteReplies::question(ticket, index, selected, extras);
        if (showsWhole(reply) && offersEveryButton(reply)) return reply;
    }
    return std::nullopt;
}

bool RemoteChannel::completes(const ApprovalTicket& ticket) const {
    if (!ticket.isQuestion() || !RemoteReplies::questionsTellApart(ticket)) return false;
    for (std::size_t index = 0; index < ticket.questions->size(); ++index)
        if (!question(ticket, int64_t(index), {})) return false;
    return true;
}

} // namespace orvia
