#include "OrviaKit/ReplyLine.hpp"

#include <sys/mman.h>

#include <cstring>
#include <utility>

namespace orvia {

/// A line of its own, or a counted line in a mapping of its own: a reply of
/// megabytes held while a slow peer reads it never pins the heap that the
/// next status or report is built in, so the heap does not grow around it.
struct ReplyLine::Body {
    std::string text;
    void* mapped = MAP_FAILED;
    std::size_t mappedBytes = 0;
    ReplyMemory::Hold hold;

    Body() = default;
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;
    ~Body() {
        if (mapped != MAP_FAILED) ::munmap(mapped, mappedBytes);
    }
};

std::string_view ReplyLine::bytesOf(const Body& body) noexcept {
    if (body.mapped != MAP_FAILED) return {static_cast<const char*>(body.mapped), body.mappedBytes};
    return body.text;
}

bool ReplyLine::isCounted() const noexcept { return body_ && body_->hold.bytes() > 0; }

ReplyLine::ReplyLine(std::string_view message) {
    auto body = std::make_shared<Body>();
    body->text.reserve(message.size() + 1);
    body->text.append(message);
    body->text.push_back('\n');
    body_ = std::move(body);
}

std::optional<ReplyLine> ReplyLine::counted(std::string message, ReplyMemory::Hold hold) {
    const std::size_t bytes = message.size() + 1;
    if (!hold.resize(bytes)) return std::nullopt;
    auto body = std::make_shared<Body>();
    body->mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (body->mapped == MAP_FAILED) return std::nullopt;
    body->mappedBytes = bytes;
    std::memcpy(body->mapped, message.data(), message.size());
    static_cast<char*>(body->mapped)[message.size()] = '\n';
    body->hold = std::move(hold);
    return ReplyLine(std::move(body));
}

} // namespace orvia
