#include "OrviaDaemon/PhoneQuestions.hpp"

#include "OrviaKit/RemoteReplies.hpp"

namespace orvia::PhoneQuestions {

std::optional<RemoteReply> carried(const RemoteChannel& channel, const ApprovalTicket& ticket, int64_t index,
                                   const std::set<int64_t>& selected) {
    for (auto& layout : RemoteReplies::questionLayouts(ticket, index, selected))
        if (channel.carries(layout)) return std::move(layout);
    return std::nullopt;
}

bool completes(const RemoteChannel& channel, const ApprovalTicket& ticket) {
    if (!ticket.isQuestion() || !RemoteReplies::questionsTellApart(ticket)) return false;
    for (std::size_t index = 0; index < ticket.questions->size(); ++index)
        if (!carried(channel, ticket, int64_t(index), {})) return false;
    return true;
}

} // namespace orvia::PhoneQuestions
