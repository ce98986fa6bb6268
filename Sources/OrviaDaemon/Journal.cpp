#include "OrviaDaemon/Journal.hpp"

#include <string>
#include <string_view>

#include "OrviaDaemon/Log.hpp"
#include "OrviaFiles/FileAppend.hpp"
#include "OrviaFiles/FileText.hpp"

namespace orvia {

Journal::Journal(std::filesystem::path url) : url_(std::move(url)) {}

std::filesystem::path Journal::olderURL() const {
    auto older = url_;
    older += ".1";
    return older;
}

void Journal::append(const JournalEntry& entry) {
    std::lock_guard guard(lock_);
    std::string bytes;
    try {
        bytes = OrviaJSON::encode(toJSON(entry), false);
    } catch (const std::exception&) {
        return;
    }
    bytes += '\n';
    if (rotateIfNeeded()) endsMidLine_ = false;
    try {
        if (!endsMidLine_) endsMidLine_ = FileAppend::endsMidLine(url_);
        if (*endsMidLine_) bytes.insert(bytes.begin(), '\n');
        endsMidLine_.reset();
        FileAppend::append(url_, bytes, 0600);
        endsMidLine_ = false;
    } catch (const std::exception& error) {
        Log::info(std::string("journal entry dropped: ") + error.what());
    }
}

bool Journal::rotateIfNeeded() {
    std::error_code error;
    auto size = std::filesystem::file_size(url_, error);
    if (error || size <= rotationBound) return false;
    std::filesystem::remove(olderURL(), error);
    std::filesystem::rename(url_, olderURL(), error);
    return !error;
}

std::vector<JournalEntry> Journal::entries(Date since) const {
    std::lock_guard guard(lock_);
    std::vector<JournalEntry> kept;
    for (const auto& file : {olderURL(), url_}) {
        std::optional<std::string> text;
        try {
            text = FileText::readIfPresent(file);
        } catch (const std::exception&) {
            // Unreadable, or not a regular file: skipped like a missing one.
        }
        if (!text) continue;
        std::string_view rest = *text;
        while (!rest.empty()) {
            auto end = rest.find('\n');
            auto line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (line.empty()) continue;
            try {
                auto entry = OrviaJSON::decode<JournalEntry>(line);
                if (entry.date >= since) kept.push_back(std::move(entry));
            } catch (const std::exception&) {
                // A line cut short, or written by another version.
            }
        }
    }
    return kept;
}

} // namespace orvia
