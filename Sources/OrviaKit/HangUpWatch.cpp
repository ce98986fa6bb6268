#include "OrviaKit/HangUpWatch.hpp"

#include <fcntl.h>

namespace orvia {

std::shared_ptr<SocketHangUp> HangUpWatch::watch(int connection) {
    FileDescriptor duplicate(::fcntl(connection, F_DUPFD_CLOEXEC, 0));
    if (duplicate.get() < 0) return nullptr;
    auto hangUp = std::make_shared<SocketHangUp>();
    watched_.push_back({std::move(duplicate), hangUp});
    return hangUp;
}

void HangUpWatch::addTo(std::vector<pollfd>& polled) const {
    // No event asked for: poll reports POLLHUP and POLLERR regardless.
    for (const auto& each : watched_) polled.push_back({each.connection.get(), 0, 0});
}

void HangUpWatch::update(const std::vector<pollfd>& polled, std::size_t first) {
    const std::size_t count = polled.size() - first;
    std::vector<bool> ended(watched_.size(), false);
    for (std::size_t index = 0; index < count && index < watched_.size(); ++index) {
        const short events = polled[first + index].revents;
        if (events == 0) continue;
        // An answered connection was shut down by its reply; only one still
        // waiting has a peer that went away.
        if ((events & (POLLHUP | POLLERR)) && !watched_[index].hangUp->settled()) watched_[index].hangUp->peerHungUp();
        ended[index] = true;
    }
    std::size_t index = 0;
    std::erase_if(watched_, [&](const Watched&) { return ended[index++]; });
}

} // namespace orvia
