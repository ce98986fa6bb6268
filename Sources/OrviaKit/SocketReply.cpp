#include "OrviaKit/SocketReply.hpp"

#include <sys/socket.h>

#include <string>
#include <utility>

namespace orvia {

SocketReply& SocketReply::operator=(SocketReply&& other) noexcept {
    if (this != &other) {
        finish();
        connection_ = std::move(other.connection_);
        writeLimit_ = other.writeLimit_;
        hangUp_ = std::move(other.hangUp_);
    }
    return *this;
}

SocketReply::~SocketReply() { finish(); }

void SocketReply::send(std::string_view message) {
    if (connection_.get() < 0) return;
    if (hangUp_) hangUp_->settle();
    std::string line(message);
    line.push_back('\n');
    // The outcome is not examined: a client that gave up is simply not answered.
    UnixSocketIO::writeAllWhileTaken(connection_.get(), line, writeLimit_);
    finish();
}

void SocketReply::onHangUp(std::function<void()> handler) {
    if (hangUp_ && connection_.get() >= 0) hangUp_->onHangUp(std::move(handler));
}

void SocketReply::finish() noexcept {
    if (hangUp_) hangUp_->settle();
    hangUp_.reset();
    if (connection_.get() < 0) return;
    ::shutdown(connection_.get(), SHUT_RDWR);
    connection_.reset();
}

} // namespace orvia
