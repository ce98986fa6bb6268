#include "OrviaKit/ReplyMemory.hpp"

#include <utility>

namespace orvia {

ReplyMemory::Hold::Hold(Hold&& other) noexcept
    : memory_(std::move(other.memory_)), bytes_(std::exchange(other.bytes_, 0)) {}

ReplyMemory::Hold& ReplyMemory::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        release();
        memory_ = std::move(other.memory_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

bool ReplyMemory::Hold::resize(std::size_t bytes) {
    if (!memory_) return bytes == 0;
    if (bytes > bytes_ && !memory_->grow(bytes - bytes_)) return false;
    if (bytes < bytes_) memory_->shrink(bytes_ - bytes);
    bytes_ = bytes;
    return true;
}

void ReplyMemory::Hold::release() noexcept {
    if (memory_) memory_->shrink(std::exchange(bytes_, 0));
    memory_.reset();
}

std::optional<ReplyMemory::Hold> ReplyMemory::take(std::size_t bytes) {
    if (!grow(bytes)) return std::nullopt;
    return Hold(shared_from_this(), bytes);
}

bool ReplyMemory::grow(std::size_t bytes) {
    std::size_t held = held_.load();
    do {
        if (bytes > bound_ || held > bound_ - bytes) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
}

} // namespace orvia
