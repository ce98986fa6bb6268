#include "OrviaKit/ReplyLine.hpp"

#include <utility>

namespace orvia {

ReplyLine::ReplyLine(std::string_view message) {
    auto body = std::make_shared<Body>();
    body->bytes.reserve(message.size() + 1);
    body->bytes.append(message);
    body->bytes.push_back('\n');
    body_ = std::move(body);
}

std::optional<ReplyLine> ReplyLine::counted(std::string message, ReplyMemory::Hold hold) {
    message.push_back('\n');
    // Room a line kept from growing is held as long as the line: given back
    // when it is much, and counted otherwise.
    if (message.capacity() - message.size() > message.size() / 8) message.shrink_to_fit();
    if (!hold.resize(message.capacity())) return std::nullopt;
    return ReplyLine(std::make_shared<const Body>(Body{std::move(message), std::move(hold)}));
}

} // namespace orvia
