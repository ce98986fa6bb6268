#include "OrviaKit/SocketReply.hpp"

#include <utility>

namespace orvia {

SocketReply& SocketReply::operator=(SocketReply&& other) noexcept {
    if (this != &other) {
        finish();
        connection_ = std::move(other.connection_);
        hangUp_ = std::move(other.hangUp_);
        handOff_ = std::move(other.handOff_);
    }
    return *this;
}

SocketReply::~SocketReply() { finish(); }

void SocketReply::send(ReplyLine line) {
    if (connection_.get() < 0) return;
    if (hangUp_) hangUp_->settle();
    const auto now = OutgoingReply::Clock::now();
    OutgoingReply outgoing(std::move(connection_), std::move(line),
                           handOff_ ? handOff_->limits() : ReplyWriteLimits{}, now);
    // Most replies fit the socket's buffer and are written here at once. The
    // outcome is not examined: a client that gave up is simply not answered.
    if (outgoing.writeSome(now) == OutgoingReply::Progress::waiting && handOff_) {
        if (outgoing.line().isCounted()) {
            handOff_->hand(std::move(outgoing));
        } else if (auto hold = handOff_->memory().take(outgoing.line().size())) {
            outgoing.count(std::move(*hold));
            handOff_->hand(std::move(outgoing));
        }
    }
    finish();
}

void SocketReply::onHangUp(std::function<void()> handler) {
    if (hangUp_ && connection_.get() >= 0) hangUp_->onHangUp(std::move(handler));
}

void SocketReply::finish() noexcept {
    if (hangUp_) hangUp_->settle();
    hangUp_.reset();
    handOff_.reset();
    UnixSocketIO::shutDownAndClose(connection_);
}

} // namespace orvia
