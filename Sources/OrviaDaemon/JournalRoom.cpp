#include "OrviaDaemon/JournalRoom.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "OrviaDaemon/Journal.hpp"

namespace orvia {

JournalRoom::JournalRoom(const Journal& journal) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(journal.url(), error);
    // A line feed may go before the first entry, to end a line cut short.
    const std::uintmax_t used = (error ? 0 : size) + 1;
    room_ = used < Journal::rotationBound ? Journal::rotationBound - used : 0;
}

bool JournalRoom::take(const JournalEntry& entry) {
    const auto line = Journal::lineOf(entry);
    // The journal drops an entry it cannot encode.
    if (!line) return true;
    if (line->size() > room_) {
        ++leftOut_;
        return false;
    }
    room_ -= line->size();
    return true;
}

} // namespace orvia
