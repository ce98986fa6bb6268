#include "OrviaRemote/TelegramCopies.hpp"

#include <algorithm>

namespace orvia {

std::vector<TelegramCopies::Copy>::iterator TelegramCopies::find(const std::string& key) {
    return std::ranges::find_if(copies_, [&](const Copy& copy) { return copy.key == key; });
}

TelegramCopies::Copy& TelegramCopies::add(const std::string& key) {
    if (copies_.size() >= limit) copies_.erase(copies_.begin());
    copies_.push_back(Copy{.key = key});
    return copies_.back();
}

TelegramCopies::Sending TelegramCopies::sending(const std::string& key) {
    std::lock_guard lock(mutex_);
    Sending started{.ticket = nextTicket_++};
    if (auto found = find(key); found != copies_.end()) {
        started.earlier = found->message;
        copies_.erase(found);
    }
    add(key).ticket = started.ticket;
    return started;
}

std::vector<TelegramCopies::Edit> TelegramCopies::sent(uint64_t ticket, int64_t message) {
    std::lock_guard lock(mutex_);
    auto found = std::ranges::find_if(copies_, [&](const Copy& copy) { return copy.ticket == ticket; });
    if (found == copies_.end()) return {};
    found->message = message;
    std::vector<Edit> waiting = std::move(found->waiting);
    found->waiting.clear();
    for (auto& edit : waiting) edit.body["message_id"] = message;
    if (found->ended) copies_.erase(found);
    return waiting;
}

void TelegramCopies::pressed(const std::string& key, int64_t message) {
    std::lock_guard lock(mutex_);
    auto found = find(key);
    Copy& copy = found != copies_.end() ? *found : add(key);
    copy.message = message;
    copy.ticket = 0;
    copy.waiting.clear();
}

std::optional<TelegramCopies::Edit> TelegramCopies::edit(const std::string& key, Edit edit, bool last) {
    std::lock_guard lock(mutex_);
    auto found = find(key);
    if (found == copies_.end() || found->ended) return std::nullopt;
    if (!found->message) {
        found->waiting.push_back(std::move(edit));
        found->ended = last;
        return std::nullopt;
    }
    edit.body["message_id"] = *found->message;
    if (last) copies_.erase(found);
    return edit;
}

void TelegramCopies::end(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = find(key);
    if (found == copies_.end()) return;
    if (found->message)
        copies_.erase(found);
    else
        found->ended = true;
}

bool TelegramCopies::has(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return std::ranges::any_of(copies_, [&](const Copy& copy) { return copy.key == key && !copy.ended; });
}

} // namespace orvia
