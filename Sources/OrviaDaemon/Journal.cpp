#include "OrviaDaemon/Journal.hpp"

#include <string>
#include <string_view>

#include "OrviaDaemon/JournalLine.hpp"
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

namespace {

/// The file's bytes, or nothing when it is missing or cannot be read.
std::string bytesOrNothing(const std::filesystem::path& file) {
    try {
        return FileText::readIfPresent(file).value_or(std::string());
    } catch (const std::exception&) {
        // Unreadable, or not a regular file: skipped like a missing one.
        return {};
    }
}

/// Decodes the complete lines of `text` (a last line without its line feed
/// is still being written, or was cut short) and keeps those dated at or
/// after `since`.
void decodeLines(std::string_view text, Date since, std::vector<JournalEntry>& kept) {
    text = text.substr(0, text.rfind('\n') + 1);
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.empty()) continue;
        try {
            auto entry = JournalLine::decode(line);
            if (entry.date >= since) kept.push_back(std::move(entry));
        } catch (const std::exception&) {
            // A line cut short, or written by another version.
        }
    }
}

} // namespace

std::vector<JournalEntry> Journal::entries(Date since) const {
    std::string older, current;
    {
        // Only the copy is made under the lock, so a rotation never falls
        // between the two reads and appends wait for the copy, never for the
        // decoding.
        std::lock_guard guard(lock_);
        older = bytesOrNothing(olderURL());
        current = bytesOrNothing(url_);
    }
    std::vector<JournalEntry> kept;
    decodeLines(older, since, kept);
    decodeLines(current, since, kept);
    return kept;
}

} // namespace orvia
