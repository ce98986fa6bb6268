#include "OrviaKit/PendingRequest.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace orvia {

PendingRequest::Progress PendingRequest::readSome(std::span<char> block, std::size_t maxLineBytes) {
    ssize_t count = ::read(connection_.get(), block.data(), block.size());
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Progress::waiting;
    if (count <= 0) return line_.empty() ? Progress::failed : Progress::complete;
    heardAt_ = Clock::now();
    std::string_view received(block.data(), static_cast<std::size_t>(count));
    auto newline = received.find('\n');
    if (newline != std::string_view::npos) {
        line_.append(received.substr(0, newline));
        return Progress::complete;
    }
    line_.append(received);
    return line_.size() >= maxLineBytes ? Progress::failed : Progress::waiting;
}

} // namespace orvia
